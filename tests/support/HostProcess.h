#pragma once

#include "support/BuiltPlugin.h"
#include "support/TestSocket.h"

#include <map>

/** `lumo-host` started as a separate process with extra environment variables, its standard
    output and error read together once it ends. */
class HostProcess
{
public:
    HostProcess (const juce::StringArray& arguments, const std::map<std::string, std::string>& environment = {})
    {
        std::map<std::string, std::optional<std::string>> previous;
        for (const auto& [name, value] : environment)
        {
            const auto* old = std::getenv (name.c_str());
            previous[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
            setenv (name.c_str(), value.c_str(), 1);
        }

        juce::StringArray command { builtHostCommand().getFullPathName() };
        command.addArray (arguments);
        started = child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);

        for (const auto& [name, value] : previous)
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
    }

    bool isStarted() const { return started; }

    /** Waits until something accepts connections on the port (the plug-in's server). */
    static bool waitUntilListening (int port, int timeoutMs = 20000)
    {
        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            if (TestSocket (port).isConnected())
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    /** Everything it printed, once it ended. */
    juce::String finish()
    {
        output = child.readAllProcessOutput();
        child.waitForProcessToFinish (10000);
        return output;
    }

    juce::uint32 exitCode() { return child.getExitCode(); }

    static juce::StringArray nonEmptyLines (const juce::String& text)
    {
        auto lines = juce::StringArray::fromLines (text);
        lines.removeEmptyStrings();
        return lines;
    }

private:
    juce::ChildProcess child;
    bool started = false;
    juce::String output;
};

/** A short 16-bit PCM WAV file: a 1 kHz tone at half scale. */
inline void writeToneWav (const juce::File& file, int sampleRate, int channels, double seconds)
{
    juce::MemoryOutputStream wav;
    const auto frames = (int) (seconds * sampleRate);
    const auto dataBytes = frames * channels * 2;

    wav.write ("RIFF", 4);
    wav.writeInt (36 + dataBytes);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort ((short) channels);
    wav.writeInt (sampleRate);
    wav.writeInt (sampleRate * channels * 2);
    wav.writeShort ((short) (channels * 2));
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (dataBytes);

    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < channels; ++channel)
            wav.writeShort ((short) (16383.0 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate)));

    file.replaceWithData (wav.getData(), wav.getDataSize());
}
