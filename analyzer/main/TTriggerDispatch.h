#pragma once
// The connectors' OnTrigger events, handed to the features that listen, in a fixed order per
// connector (for conect2: RMS bars, note, correlation, LEQ). Main thread; a listener must not
// allocate, since it runs for every block.
#include <functional>
#include <vector>

enum TTriggerSource { tsConnector1, tsConnector2, tsConnector3, tsCount };

class TTriggerDispatch {
public:
    // Order: the listener's place among those of the same source (lower runs first).
    void Listen(TTriggerSource Source, int Order, std::function<void()> Listener);
    void Raise(TTriggerSource Source) const;

private:
    struct Entry {
        int order;
        std::function<void()> run;
    };
    std::vector<Entry> m_listeners[tsCount];
};
