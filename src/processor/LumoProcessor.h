#pragma once

#include "CachedDbGain.h"
#include "LocalAudioSource.h"
#include "MidiEvent.h"
#include "MidiMapping.h"
#include "SpscQueue.h"
#include "OutputRing.h"
#include "SharedSettingsFile.h"
#include "../server/LocalServer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

/** One LUMO instance: passes its track through untouched and builds a separate stereo mix
    (programme, talkback microphone, dim, master, mute) for the page that OBS plays. */
class LumoProcessor : public juce::AudioProcessor,
                      public LocalAudioSource,
                      private juce::Timer
{
public:
    LumoProcessor();
    ~LumoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    double getTailLengthSeconds() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    int readFrames (float* destination, int maximumFrames, int& generation, double& sampleRate) override;

    //==============================================================================
    /** Creates, binds and starts the local server unless one runs. */
    void startLocalServer();

    /** Changes the port setting (0 automatic, else 47100..47119; anything else means automatic)
        and restarts the server on it, unless that port is already the one in use. */
    void setObsPort (int port);

    int getObsPort() const noexcept;

    /** The page's address for OBS, empty while no server listens. */
    juce::String getObsUrl() const;

    /** Why the last start failed, empty while a server listens or none was tried. */
    juce::String getServerError() const;

    bool isObsConnected() const noexcept;

    //==============================================================================
    bool isTalkActive() const noexcept;
    double getStreamSampleRate() const noexcept;

    float takeOutputPeak (int channel) noexcept;
    float takeMicPeak() noexcept;
    bool isClipped (int channel) const noexcept;
    void resetClip() noexcept;

    //==============================================================================
    /** Arms MIDI learn for a function, or disarms it when it was the armed one. */
    void armMidiLearn (int control);
    void cancelMidiLearn() noexcept;
    int getLearnTarget() const noexcept;

    void clearMidiMapping (int control);
    int getMidiMapping (int control) const noexcept;

    void toggleMidiFeedback();
    bool isMidiFeedbackOn() const noexcept;

    //==============================================================================
    juce::PropertiesFile& getSettings() noexcept;
    void writeSetting (const juce::String& key, const juce::String& value);

    juce::AudioProcessorValueTreeState parameters;

private:
    friend struct LumoProcessorTestAccess;

    // Floors of the level texts; each parameter's gain is silent at the same floor.
    static constexpr float programFloor = -1000.0f;
    static constexpr float micFloor = -1000.0f;
    static constexpr float tbdimFloor = -59.9f;
    static constexpr float masterFloor = -99.0f;

    /** Peaks and clip flags of one block, gathered before they are published once. */
    struct BlockMeters
    {
        float left = 0.0f, right = 0.0f, mic = 0.0f;
        bool clipLeft = false, clipRight = false;
    };

    void timerCallback() override;
    bool bindServer (LocalServer& server);
    void resetGainRamps (double sampleRate);
    void rebuildOutputRing (double sampleRate);

    void loadMidiMappings();
    void handleMidiInput (juce::MidiBuffer& midi);
    bool captureLearn (int key) noexcept;
    void queueControlMove (int key, float value) noexcept;
    void applyMidiEvent (const MidiEvent& event);
    void setParameterInGesture (int control, float normalisedValue);
    void sendMidiFeedback();
    int feedbackValue (int control) const;
    void advanceTalkback (int numSamples);
    void updateGainTargets();
    void writeChunkToRing (int numFrames);
    std::unique_lock<std::mutex> tryLockRingForWriting();
    bool rampsSettled() const noexcept;
    void mixRampingChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
                          int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept;
    void mixSettledChunk (const float* inputLeft, const float* inputRight, const float* const* mic,
                          int micChannels, float micMeterLevel, int numFrames, BlockMeters& meters) noexcept;

    std::atomic<float>* programParam = nullptr;
    std::atomic<float>* micParam = nullptr;
    std::atomic<float>* tbdimParam = nullptr;
    std::atomic<float>* talkbackParam = nullptr;
    std::atomic<float>* masterParam = nullptr;
    std::atomic<float>* muteParam = nullptr;

    juce::AudioBuffer<float> mixBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> programGain, dimGain, micGain, masterGain;
    CachedDbGain programDbGain { programFloor }, micDbGain { micFloor }, tbdimDbGain { tbdimFloor }, masterDbGain { masterFloor };

    std::atomic<bool> talkActive { false };
    bool talkButtonWasDown = false;
    bool talkLatchPending = false;
    juce::int64 talkHeldSamples = 0;

    std::unique_ptr<OutputRing> outputRing;
    std::mutex ringLock;     // the audio thread's write and the rebuild; the audio thread only tries it
    std::mutex ringReadLock; // the reader and the rebuild: a read never holds up the audio thread
    int ringGeneration = 0;

    std::unique_ptr<LocalServer> localServer;
    juce::CriticalSection serverLock;
    juce::String serverError;
    std::atomic<bool> serverRunning { false };
    std::atomic<bool> obsConnected { false };
    std::atomic<int> obsPort { 0 };
    std::atomic<double> streamSampleRate { 48000.0 };

    std::array<std::atomic<float>, 2> outputPeak {};
    std::atomic<float> micPeak { 0.0f };
    std::array<std::atomic<bool>, 2> outputClip {};

    std::unique_ptr<SharedSettingsFile> settings;

    std::atomic<int> learnTarget { -1 };
    std::array<std::atomic<int>, MidiControl::count> midiMappings {};
    SpscQueue<MidiEvent, 256> midiEventFifo;
    std::atomic<bool> midiFeedback { true };
    std::atomic<bool> feedbackResendAll { true };
    std::array<int, MidiControl::count> lastFeedbackValues {};
    SpscQueue<juce::uint32, 128> feedbackFifo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumoProcessor)
};
