#include "OutputRing.h"

namespace lumo::dsp
{
    OutputRing::OutputRing (int capacityInFrames)
        : fifo (capacityInFrames),
          frames (2, capacityInFrames)
    {
        frames.clear();
    }

    int OutputRing::write (const float* left, const float* right, int numFrames) noexcept
    {
        const auto scope = fifo.write (juce::jmin (numFrames, fifo.getFreeSpace()));

        auto copyStretch = [&] (int ringStart, int count, int sourceOffset)
        {
            if (count > 0)
            {
                frames.copyFrom (0, ringStart, left + sourceOffset, count);
                frames.copyFrom (1, ringStart, right + sourceOffset, count);
            }
        };

        copyStretch (scope.startIndex1, scope.blockSize1, 0);
        copyStretch (scope.startIndex2, scope.blockSize2, scope.blockSize1);
        return scope.blockSize1 + scope.blockSize2;
    }

    OutputRing::WriteRegion OutputRing::prepareWriting (int numFrames) noexcept
    {
        int start[2] {}, count[2] {};
        fifo.prepareToWrite (juce::jmin (numFrames, fifo.getFreeSpace()), start[0], count[0], start[1], count[1]);

        WriteRegion region;
        for (int stretch = 0; stretch < 2; ++stretch)
        {
            region.count[stretch] = count[stretch];
            region.left[stretch] = frames.getWritePointer (0, start[stretch]);
            region.right[stretch] = frames.getWritePointer (1, start[stretch]);
        }
        return region;
    }

    void OutputRing::finishWriting (int numFrames) noexcept
    {
        fifo.finishedWrite (numFrames);
    }

    int OutputRing::read (float* destination, int maximumFrames) noexcept
    {
        const auto scope = fifo.read (juce::jmin (juce::jmax (maximumFrames, 0), fifo.getNumReady()));

        if (destination != nullptr)
        {
            auto interleaveStretch = [&] (int ringStart, int count, int destinationFrame)
            {
                const auto* left = frames.getReadPointer (0, ringStart);
                const auto* right = frames.getReadPointer (1, ringStart);
                auto* out = destination + 2 * destinationFrame;

                for (int k = 0; k < count; ++k)
                {
                    out[2 * k] = left[k];
                    out[2 * k + 1] = right[k];
                }
            };

            interleaveStretch (scope.startIndex1, scope.blockSize1, 0);
            interleaveStretch (scope.startIndex2, scope.blockSize2, scope.blockSize1);
        }

        return scope.blockSize1 + scope.blockSize2;
    }

    int OutputRing::getCapacity() const noexcept { return fifo.getTotalSize(); }
    int OutputRing::getNumReady() const noexcept { return fifo.getNumReady(); }

} // namespace lumo::dsp
