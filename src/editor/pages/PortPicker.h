#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumo::server
{
    class ServerHost;
}

namespace lumo::editor::pages
{
    /** The popup in which the port of the output to OBS is chosen: automatic, or one of 47100 to
        47119 in a grid of four columns. It marks the server's current port setting at every paint,
        follows the mouse and reports a click; its owner applies the choice. */
    class PortPicker : public juce::Component
    {
    public:
        explicit PortPicker (const server::ServerHost& server);

        static constexpr int automaticCell = -1, noCell = -2, portCells = 20;

        /** The cell under a point: -1 automatic, 0..19 a port, -2 none (gaps, title, margins). */
        static int cellAt (int x, int y) noexcept;

        static juce::Rectangle<int> cellBounds (int cell) noexcept;

        /** Its shadow, drawn by the page under it (a component cannot draw outside itself). */
        static void paintShadow (juce::Graphics&, juce::Rectangle<int> bounds);

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** Receives 0 for automatic, or the chosen port. */
        std::function<void (int)> onPortChosen;

    private:
        void paintCell (juce::Graphics&, int cell);

        const server::ServerHost& server;
        int hoveredCell = noCell;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortPicker)
    };

} // namespace lumo::editor::pages
