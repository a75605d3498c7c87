#pragma once
// "Output Preferences": the playback device and its callback mode.
#include "analyzer/windows/TfDrvBase.h"

class TfDrvOut : public TfDrvBase {
public:
    explicit TfDrvOut(QWidget* Parent = nullptr);
    void btnOkClick() override;
};
