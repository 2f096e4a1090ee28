/*
 * Draws a popup grid of ports and reports the one clicked. cellBounds() is the single source of
 * the layout: painting walks through it, and cellAt() inverts it for the mouse. The popup keeps no
 * choice of its own; it reads the server's setting as each cell is painted and passes a click to
 * onPortChosen, whose receiver applies the port and closes the popup.
 */
#include "PortPicker.h"

#include "../shared/LumoLookAndFeel.h"
#include "../shared/Texts.h"
#include "../../server/ServerHost.h"

namespace lumo::editor::pages
{
    using shared::getPalette;
    using shared::LumoLookAndFeel;
    namespace texts = shared::texts;

    namespace
    {
        // Cell n stands for this port plus n, so cells 0 to 19 give 47100 to 47119.
        constexpr int firstPort = 47100;
    }

    PortPicker::PortPicker (const server::ServerHost& serverHost)
        : server (serverHost)
    {
    }

    juce::Rectangle<int> PortPicker::cellBounds (int cell) noexcept
    {
        if (cell == automaticCell)
            return { 12, 34, 276, 36 };

        // Four columns 70 apart and rows 38 apart, leaving 6 pixels between cells. Cell 5 is
        // column 1, row 1, at 82, 118; cell 19 ends at 286, 264, inside the 300 x 280 that
        // SettingsView gives the popup. There is no range check, so noCell must not be passed.
        return { 12 + 70 * (cell % 4), 80 + 38 * (cell / 4), 64, 32 };
    }

    int PortPicker::cellAt (int x, int y) noexcept
    {
        // Rectangle::contains is half-open: the right and bottom edges belong to the gap.
        if (cellBounds (automaticCell).contains (x, y))
            return automaticCell;

        for (int cell = 0; cell < portCells; ++cell)
            if (cellBounds (cell).contains (x, y))
                return cell;

        return noCell;
    }

    //==============================================================================
    void PortPicker::mouseMove (const juce::MouseEvent& event)
    {
        const auto cell = cellAt (event.x, event.y);
        // Repaints when the pointer enters another cell or a gap, not at each movement within one.
        if (cell != hoveredCell)
        {
            hoveredCell = cell;
            repaint();
        }
    }

    void PortPicker::mouseExit (const juce::MouseEvent&)
    {
        hoveredCell = noCell;
        repaint();
    }

    void PortPicker::mouseUp (const juce::MouseEvent& event)
    {
        // Where the button is released decides, wherever it was pressed. A release in a gap or on
        // the title chooses nothing and leaves the popup open.
        const auto cell = cellAt (event.x, event.y);
        // Automatic is reported as 0, the value that stands for it in the server's setting as
        // well; cell 5 is reported as 47105.
        if (cell != noCell && onPortChosen != nullptr)
            onPortChosen (cell == automaticCell ? 0 : firstPort + cell);
    }

    //==============================================================================
    void PortPicker::paint (juce::Graphics& g)
    {
        const auto& p = getPalette();
        // Its whole bounds, so that nothing under it shows along its edges; its shadow is the
        // page's to draw, outside them (see dropShadow).
        const auto card = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (p.isLight ? p.cardFill : p.cardFill.brighter (0.04f));
        g.fillRoundedRectangle (card, 10.0f);
        g.setColour (p.buttonOutline);
        g.drawRoundedRectangle (card, 10.0f, 1.0f);

        g.setFont (LumoLookAndFeel::of (*this).labelFont (12.5f));
        g.setColour (p.textSecondary);
        g.drawText (texts::portPickerTitle.get(), juce::Rectangle<int> (12, 10, 276, 18),
            juce::Justification::centredLeft, false);

        paintCell (g, automaticCell);
        for (int cell = 0; cell < portCells; ++cell)
            paintCell (g, cell);
    }

    // The bounds are the popup's in the coordinates of the page that paints, and the corner radius
    // has to stay that of the card in paint().
    void PortPicker::paintShadow (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        juce::Path card;
        card.addRoundedRectangle (bounds.toFloat(), 10.0f);
        // The cast selects the overload of withAlpha() that counts from 0 to 255; the float one
        // takes 0 to 1. The shadow is stronger on dark themes.
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) (getPalette().isLight ? 64 : 153)), 18, { 0, 6 }).drawForPath (g, card);
    }

    void PortPicker::paintCell (juce::Graphics& g, int cell)
    {
        const auto& p = getPalette();
        auto& look = LumoLookAndFeel::of (*this);
        const auto area = cellBounds (cell).toFloat();
        const auto setting = server.getPort();
        // A setting that is neither 0 nor among the grid's ports leaves every cell unmarked.
        const auto selected = cell == automaticCell ? setting == 0 : setting == firstPort + cell;

        auto fill = p.textEditorFill;
        if (cell == hoveredCell)
            fill = (p.isLight ? fill : fill.brighter (0.25f)).overlaidWith (p.accent.withAlpha ((juce::uint8) 20));
        g.setColour (fill);
        g.fillRoundedRectangle (area, 6.0f);

        g.setColour (selected ? p.accent : p.buttonOutline);
        // The half-pixel inset puts a one-pixel outline on whole pixels, and jmax keeps the size
        // from going negative.
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
            juce::jmax (area.getHeight() - 1.0f, 0.0f), 6.0f, selected ? 2.0f : 1.0f);

        g.setColour (selected ? p.accent : p.textPrimary);
        g.setFont (selected ? look.strongFont (13.0f) : look.bodyFont (13.0f));

        if (cell != automaticCell)
        {
            g.drawText (juce::String (firstPort + cell), area, juce::Justification::centred, false);
            return;
        }

        // The name and its detail share the cell, one from each side, neither with an ellipsis, so
        // together they have to fit its 276 pixels.
        g.drawText (texts::automaticPort.get(), area.withTrimmedLeft (12.0f), juce::Justification::centredLeft, false);
        g.setFont (look.bodyFont (11.5f));
        g.setColour (p.textMuted);
        g.drawText (texts::automaticPortDetail.get(), area.withTrimmedRight (12.0f),
            juce::Justification::centredRight, false);
    }

} // namespace lumo::editor::pages
