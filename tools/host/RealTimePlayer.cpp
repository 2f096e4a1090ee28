#include "RealTimePlayer.h"

#include <thread>

RealTimePlayer::RealTimePlayer (juce::AudioPluginInstance& pluginToPlay, double rate, int block,
    LoopedSignal programmeSignal, std::optional<LoopedSignal> microphoneSignal)
    : juce::Thread ("LUMO host audio"),
      plugin (pluginToPlay),
      sampleRate (rate),
      blockSize (block),
      programme (std::move (programmeSignal)),
      microphone (std::move (microphoneSignal)),
      buffer (juce::jmax (pluginToPlay.getTotalNumInputChannels(), pluginToPlay.getTotalNumOutputChannels()), block)
{
}

RealTimePlayer::~RealTimePlayer()
{
    stop();
}

void RealTimePlayer::start()
{
    firstDue = std::chrono::steady_clock::now();
    startUnixMs = std::chrono::duration<double, std::milli> (std::chrono::system_clock::now().time_since_epoch()).count();

    // Without the right to real-time scheduling, a high priority does nearly as well here.
    if (! startRealtimeThread (juce::Thread::RealtimeOptions().withApproximateAudioProcessingTime (blockSize, sampleRate)))
        startThread (juce::Thread::Priority::highest);
}

void RealTimePlayer::stop()
{
    stopThread (2000);
}

double RealTimePlayer::getStartUnixMs() const noexcept { return startUnixMs; }

// Blocks are due at fixed times from the start, so the average rate is exact whatever the
// scheduler does to one block; a thread that fell far behind starts counting again.
void RealTimePlayer::run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    auto due = firstDue;

    while (! threadShouldExit())
    {
        playOneBlock();
        due += period;

        const auto now = Clock::now();
        if (now - due > std::chrono::seconds (1))
            due = now;

        std::this_thread::sleep_until (due);
    }
}

void RealTimePlayer::playOneBlock()
{
    buffer.clear();
    const auto mainChannels = plugin.getMainBusNumInputChannels();
    programme.fill (buffer, 0, mainChannels, blockSize);

    if (microphone.has_value() && plugin.getBusCount (true) > 1)
        microphone->fill (buffer, mainChannels, plugin.getChannelCountOfBus (true, 1), blockSize);

    midi.clear();
    plugin.processBlock (buffer, midi);
}
