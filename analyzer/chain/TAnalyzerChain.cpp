/*
 * Builds the analyzer's stream components with fixed settings and rewires them for each analysis
 * source. The constructor creates the components and links input, both connectors, the two peak
 * detectors and the sample tap. AttachDisplays then links the display widgets to the two
 * connectors. ConnectRealTime and ConnectPlayer close both devices and run OnRewire through Rewire
 * before changing MMConnector1's source; ConnectOutput only closes the devices. The chain owns
 * every component and only points to the displays.
 */
#include "analyzer/chain/TAnalyzerChain.h"

#include "analysis/MMLevel.h"
#include "analysis/MMOscope.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "analysis/MMTrigger.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMAudioFile.h"
#include "framework/MMConnector.h"
#include "framework/MMSampleTap.h"

TAnalyzerChain::TAnalyzerChain()
{
    MMWaveIn1 = std::make_unique<TMMWaveIn>();
    MMWaveIn1->SetName("MMWaveIn1");
    MMWaveIn1->SetBufferSize(16384);
    MMWaveIn1->SetNumBuffers(2);
    MMWaveIn1->SetDeviceID(MapperId);
    MMWaveIn1->SetMode(mStereo);
    MMWaveIn1->SetBitLength(b16Bit);
    MMWaveIn1->SetSampleRate(44100);

    MMConnector1 = std::make_unique<TMMConnector>();
    MMConnector1->SetName("MMConnector1");
    MMConnector1->TriggerMode = tmDownFlank;
    MMConnector1->SetEnterIdle(false);
    conect2 = std::make_unique<TMMConnector>();
    conect2->SetName("conect2");
    conect2->Synchronize = false;
    conect2->SetSpeed(1000);
    conect2->TriggerMode = tmUpFlank;
    conect2->SetEnterIdle(false);
    MMConnector3 = std::make_unique<TMMConnector>();
    MMConnector3->SetName("MMConnector3");
    MMConnector3->SetEnabled(false);
    MMConnector3->Synchronize = false;
    MMConnector3->SetEnterIdle(false);
    MMPeakDetect1 = std::make_unique<TMMPeakDetect>();
    MMPeakDetect1->SetName("MMPeakDetect1");
    MMPeakDetect1->SetFFTLength(16384);
    MMPeakDetect1->SetWindow(fwWelch);
    MMPeakDetect2 = std::make_unique<TMMPeakDetect>();
    MMPeakDetect2->SetName("MMPeakDetect2");
    MMPeakDetect2->SetFFTLength(8192);

    waveplayer = std::make_unique<TMMAudioFile>();
    waveplayer->SetName("waveplayer");
    MMWaveOut1 = std::make_unique<TMMWaveOut>();
    MMWaveOut1->SetName("MMWaveOut1");
    MMWaveOut1->SetBufferSize(16384);
    MMWaveOut1->SetNumBuffers(5);
    MMWaveOut1->SetDeviceID(MapperId);
    MMWaveOut1->SetTimeFormat(tfMillisecond);
    // The player feeds the output device from construction on; ConnectPlayer sets the output's
    // input to the player again.
    waveplayer->SetOutput(MMWaveOut1.get());

    MMGenerator1 = std::make_unique<TMMGenerator>();
    MMGenerator1->SetName("MMGenerator1");
    MMGenerator1->SetSampleRate(44100);
    MMGenerator1->SetBitLength(b16Bit);
    MMGenerator1->SetMode(mStereo);
    MMGenerator1->SetFrequency(1000.0);
    MMGenerator1->SetAmplitude(8212);

    wavRecorder = std::make_unique<TMMWaveRecorder>();
    wavRecorder->SetName("wavRecorder");
    wavRecorder->SetBufferSize(8192);
    wavRecorder->SetNumBuffers(4);
    wavRecorder->SetDeviceID(MapperId);
    wavRecorder->SetCallBackMode(cmWindow);
    wavRecorder->SetTimeFormat(tfMillisecond);
    wavRecorder->SetMaxRecordTime(0);
    wavRecorder->SetMode(mStereo);
    wavRecorder->SetBitLength(b16Bit);
    wavRecorder->SetSampleRate(44100);
    wavRecorder->SetOverwriteExisting(true);

    Trigger = std::make_unique<TMMTrigger>();
    Trigger->SetName("Trigger");
    Trigger->SetBufferSize(8192);

    SampleTap = std::make_unique<TMMSampleTap>();
    SampleTap->SetName("SampleTap");

    // The design-time chain: input -> connector -> connector -> peak detectors -> sample tap.
    MMWaveIn1->SetOutput(MMConnector1.get());
    MMConnector1->SetOutput(conect2.get());
    conect2->SetOutput(MMPeakDetect1.get());
    MMPeakDetect1->SetOutput(MMPeakDetect2.get());
    MMPeakDetect2->SetOutput(SampleTap.get());
}

TAnalyzerChain::~TAnalyzerChain()
{
    // Devices are closed first, while every component still exists; their errors go to
    // OnDeviceError as in any close.
    CloseDevices();
    // The chain goes before the displays it feeds; the devices are closed already.
    wavRecorder.reset();
    // The components reset here go in this fixed order; the generator and the trigger are left to
    // the implicit member destruction, which runs in reverse declaration order.
    MMWaveIn1.reset();
    waveplayer.reset();
    MMWaveOut1.reset();
    MMConnector3.reset();
    conect2.reset();
    MMConnector1.reset();
    MMPeakDetect2.reset();
    MMPeakDetect1.reset();
    SampleTap.reset();
}

void TAnalyzerChain::AttachDisplays(const TAnalyzerDisplays& Displays)
{
    // A copy of the pointers is kept so that the Connect methods can relink the same displays
    // later; null entries reach the connectors as they are.
    m_displays = Displays;
    const TAnalyzerDisplays& d = m_displays;
    MMConnector1->SetLevel1(d.MMLevel1);
    MMConnector1->SetLevel2(d.MMLevel2);
    MMConnector1->SetOscope1(d.os_l);
    MMConnector1->SetOscope2(d.os_r);
    // MMConnector1 feeds the level column, the correlation meter's stores and spectrum slot 0;
    // conect2 feeds the player meters and the generator scope. MMLevel5, MMLevel6 and the scales
    // are not linked here.
    MMConnector1->SetSpectrum(0, d.MMSpectrum1);
    conect2->SetLevel1(d.MMLevel3);
    conect2->SetLevel2(d.MMLevel4);
    conect2->SetOscope1(d.MMOscope1);
}

void TAnalyzerChain::CloseDevices()
{
    // Output before input, each in its own try block, so a failing output still lets the input
    // close; only std::exception is caught, and with no OnDeviceError set the error is dropped.
    for (auto close : {std::function<void()>([this] { MMWaveOut1->Close(); }), std::function<void()>([this] { MMWaveIn1->Close(); })}) {
        try {
            close();
        } catch (const std::exception& e) {
            if (OnDeviceError)
                OnDeviceError(e);
        }
    }
}

void TAnalyzerChain::Rewire()
{
    // Every source switch except ConnectOutput passes through here, so OnRewire always sees both
    // devices closed.
    CloseDevices();
    if (OnRewire)
        OnRewire();
}

void TAnalyzerChain::ConnectRealTime()
{
    Rewire();
    const TAnalyzerDisplays& d = m_displays;
    MMConnector1->SetInput(MMWaveIn1.get());
    // The spectrum is switched off and on only after all links are set. The correlation stores and
    // the spectrum slot keep their links from AttachDisplays.
    if (d.MMSpectrum1)
        d.MMSpectrum1->SetUseBackGroundDIB(false);
    MMConnector1->SetOutput(conect2.get());
    // Display links are set again on every switch, whatever the previous wiring left on the
    // connectors.
    MMConnector1->SetLevel1(d.MMLevel1);
    MMConnector1->SetLevel2(d.MMLevel2);
    conect2->SetLevel1(d.MMLevel3);
    conect2->SetLevel2(d.MMLevel4);
    conect2->SetOscope1(d.MMOscope1);
    conect2->SetOutput(MMPeakDetect1.get());
    if (d.MMSpectrum1) {
        d.MMSpectrum1->SetEnabled(false);
        d.MMSpectrum1->SetEnabled(true);
    }
}

void TAnalyzerChain::ConnectPlayer()
{
    Rewire();
    const TAnalyzerDisplays& d = m_displays;
    if (d.MMSpectrum1)
        d.MMSpectrum1->SetEnabled(false);
    // Audio path: waveplayer -> MMWaveOut1 -> MMConnector1, so the analysis takes its input from
    // the output device. The spectrum was already switched off above, before the rewiring.
    MMWaveOut1->SetInput(waveplayer.get());
    MMConnector1->SetInput(MMWaveOut1.get());
    MMConnector1->SetOutput(conect2.get());
    conect2->SetOutput(MMPeakDetect1.get());
    MMConnector1->SetLevel1(d.MMLevel1);
    MMConnector1->SetLevel2(d.MMLevel2);
    conect2->SetLevel1(d.MMLevel3);
    conect2->SetLevel2(d.MMLevel4);
    conect2->SetOscope1(d.MMOscope1);
    if (d.MMSpectrum1) {
        d.MMSpectrum1->SetUseBackGroundDIB(false);
        d.MMSpectrum1->SetEnabled(false);
        d.MMSpectrum1->SetEnabled(true);
    }
}

void TAnalyzerChain::ConnectOutput()
{
    // There is no OnRewire call and no display relinking: only MMConnector1's source and target
    // change. The output's own input is set elsewhere.
    CloseDevices();
    MMConnector1->SetInput(MMWaveOut1.get());
    MMConnector1->SetOutput(conect2.get());
}
