#include "support/HostProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** A 1 kHz sine at `dbfs` for so many seconds on every channel of the file (or on the left
        alone), written as a 24-bit WAV file; what the plug-in should read of it. */
    struct FileCase
    {
        const char* name;
        double rate;
        int channels;
        bool rightCarriesTone;
        double seconds;
        double dbfs;
        double integrated; // LUFS
        double truePeak;   // dBTP
    };

    juce::File writeWav (const FileCase& c, const juce::File& folder)
    {
        const auto file = folder.getChildFile (juce::String (c.name) + ".wav");
        juce::AudioBuffer<float> samples (c.channels, (int) std::lround (c.seconds * c.rate));
        samples.clear();
        const auto amplitude = std::pow (10.0, c.dbfs / 20.0);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            if (channel == 1 && ! c.rightCarriesTone)
                continue;
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (channel, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / c.rate)));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), c.rate,
            (unsigned) c.channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return file;
    }

    class LoudnessOfAFile : public testing::TestWithParam<FileCase>
    {
    };

    // The plug-in measures the mix it sends OBS, both channels summed as BS.1770-4 says: a tone
    // on one channel alone reads 3 dB below the same tone on both.
    TEST_P (LoudnessOfAFile, ThroughTheVst3InterfaceTheMixReadsAsTheStandardSays)
    {
        const auto& c = GetParam();
        const juce::TemporaryFile folder;
        ASSERT_TRUE (folder.getFile().createDirectory());
        const auto wav = writeWav (c, folder.getFile());

        HostProcess host ({ "loudness", builtBundle().getFullPathName(), wav.getFullPathName() });
        ASSERT_TRUE (host.isStarted());
        const auto output = host.finish();
        ASSERT_EQ (host.exitCode(), 0u) << output;
        const auto figures = juce::JSON::parse (output);
        folder.getFile().deleteRecursively();

        EXPECT_NEAR ((double) figures["integrated"], c.integrated, 0.1) << output;
        EXPECT_NEAR ((double) figures["momentaryMax"], c.integrated, 0.1) << output;
        EXPECT_NEAR ((double) figures["shortTermMax"], c.integrated, 0.1) << output;
        EXPECT_NEAR ((double) figures["range"], 0.0, 1.0) << output;
        EXPECT_GE ((double) figures["truePeak"], c.truePeak - 0.4) << output;
        EXPECT_LE ((double) figures["truePeak"], c.truePeak + 0.2) << output;
    }

    // One row a line.
    // clang-format off
    INSTANTIATE_TEST_SUITE_P (Files, LoudnessOfAFile, testing::Values (
        FileCase { "StereoAt48k", 48000.0, 2, true, 10.0, -23.0, -23.0, -23.0 },
        FileCase { "MonoFileAt44k1OnBothChannels", 44100.0, 1, true, 10.0, -23.0, -23.0, -23.0 },
        FileCase { "LeftChannelAlone", 48000.0, 2, false, 10.0, -20.0, -23.0103, -20.0 }),
        [] (const testing::TestParamInfo<FileCase>& info) { return std::string (info.param.name); });
    // clang-format on

} // namespace
