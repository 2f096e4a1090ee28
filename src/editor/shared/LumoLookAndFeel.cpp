/*
 * Paints the editor's buttons, text fields, menus, scrollbars, faders and knobs from the current
 * palette, with typefaces loaded from embedded font data. Painting code reads the palette afresh
 * on each call, while colours the framework looks up by ID are copies that applyTheme has to write
 * again after a palette change. A button's "variant" property picks both its background and its
 * text treatment, so the two methods that draw them must agree on who paints the label. Free
 * functions for cards and choices let other components share the same shapes.
 */
#include "LumoLookAndFeel.h"

#include "LumoFonts.h"

namespace lumo::editor::shared
{
    namespace
    {
        juce::Typeface::Ptr typefaceFrom (const char* data, int size)
        {
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        }

        juce::Font fontOn (const juce::Typeface::Ptr& typeface, float height)
        {
            return juce::Font (juce::FontOptions (typeface).withHeight (height));
        }

        // A button without the property yields an empty string, which matches no variant name and
        // so gets the ordinary look.
        juce::String variantOf (const juce::Component& component)
        {
            return component.getProperties()["variant"].toString();
        }

        /** Multiplies a colour's alpha, capped at 255 as the framework caps it. */
        juce::Colour timesAlpha (juce::Colour colour, float factor)
        {
            return colour.withMultipliedAlpha (factor);
        }

        // Callers multiply this into their alphas to fade a disabled button. The go and ordinary
        // backgrounds use it; gear, mute and switch look the same whether enabled or not.
        float enabledFactor (const juce::Component& component)
        {
            return component.isEnabled() ? 1.0f : 0.4f;
        }
    }

    LumoLookAndFeel::LumoLookAndFeel()
        : archivoLabel (typefaceFrom (LumoFonts::ArchivoLabel_ttf, LumoFonts::ArchivoLabel_ttfSize)),
          archivoBody (typefaceFrom (LumoFonts::ArchivoBody_ttf, LumoFonts::ArchivoBody_ttfSize)),
          archivoStrong (typefaceFrom (LumoFonts::ArchivoStrong_ttf, LumoFonts::ArchivoStrong_ttfSize)),
          jostRegular (typefaceFrom (LumoFonts::JostRegular_ttf, LumoFonts::JostRegular_ttfSize)),
          jostSemiBold (typefaceFrom (LumoFonts::JostSemiBold_ttf, LumoFonts::JostSemiBold_ttfSize))
    {
        applyTheme();
    }

    // Safe to repeat, since each call overwrites the same IDs. It does not repaint anything
    // itself.
    void LumoLookAndFeel::applyTheme()
    {
        const auto& p = getPalette();
        const auto transparent = juce::Colours::transparentBlack;

        setColour (juce::TextEditor::textColourId, p.textPrimary);
        // The field's fill and outline are painted by fillTextEditorBackground and
        // drawTextEditorOutline, which take their colours from the palette and not from these IDs.
        // Transparent values keep a square framework fill from showing behind the rounded corners.
        setColour (juce::TextEditor::backgroundColourId, transparent);
        setColour (juce::TextEditor::outlineColourId, transparent);
        setColour (juce::TextEditor::focusedOutlineColourId, transparent);
        setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.35f));
        setColour (juce::TextEditor::highlightedTextColourId, p.textPrimary);
        setColour (juce::CaretComponent::caretColourId, p.accent);
        setColour (juce::PopupMenu::backgroundColourId, p.cardFill);
        setColour (juce::PopupMenu::textColourId, p.textPrimary);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.35f));
        setColour (juce::PopupMenu::highlightedTextColourId, p.textPrimary);
        setColour (juce::TextButton::textColourOffId, p.textPrimary);
        setColour (juce::TextButton::textColourOnId, p.textPrimary);
        setColour (juce::Label::textColourId, p.textPrimary);
        setColour (juce::TooltipWindow::backgroundColourId, p.cardFill);
        setColour (juce::TooltipWindow::textColourId, p.textPrimary);
        setColour (juce::TooltipWindow::outlineColourId, p.buttonOutline);
    }

    juce::Font LumoLookAndFeel::labelFont (float height) const { return fontOn (archivoLabel, height); }
    juce::Font LumoLookAndFeel::bodyFont (float height) const { return fontOn (archivoBody, height); }
    juce::Font LumoLookAndFeel::strongFont (float height) const { return fontOn (archivoStrong, height); }

    LumoLookAndFeel& LumoLookAndFeel::of (const juce::Component& component)
    {
        // getLookAndFeel walks up to the first look-and-feel set, the editor's own.
        if (auto* own = dynamic_cast<LumoLookAndFeel*> (&component.getLookAndFeel()))
            return *own;

        // A component painted outside an editor (a test, say) still gets LUMO's faces.
        static LumoLookAndFeel fallback;
        // Built on the first such call and kept until the program ends. Its colour IDs hold the
        // palette of that moment, whereas its drawing methods follow the current one.
        return fallback;
    }

    // The requested name and style are ignored: a font that carries no typeface of its own
    // resolves to the body face. Fonts made by fontOn already hold theirs.
    juce::Typeface::Ptr LumoLookAndFeel::getTypefaceForFont (const juce::Font&) { return archivoBody; }

    //==============================================================================
    void LumoLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool)
    {
        g.setColour (getPalette().textPrimary.withAlpha (isMouseOver ? 0.28f : 0.16f));
        // The thumb is inset by 1 pixel on each side across the bar, so a bar 10 wide gets a thumb
        // 8 wide. Along the bar it takes the framework's position and size unchanged. No track is
        // painted behind it.
        const auto thumb = isScrollbarVertical
                             ? juce::Rectangle<int> (x + 1, thumbStartPosition, width - 2, thumbSize)
                             : juce::Rectangle<int> (thumbStartPosition, y + 1, thumbSize, height - 2);
        g.fillRoundedRectangle (thumb.toFloat(), 2.5f);
    }

    //==============================================================================
    void LumoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
    {
        // The half-pixel inset centres a 1-pixel outline on the edge pixels, which keeps it sharp:
        // a button 100 wide gives an area from 0.5 to 99.5. The clamp stops a button of zero size
        // from producing a negative width.
        const juce::Rectangle<float> area (0.5f, 0.5f,
            (float) juce::jmax (button.getWidth() - 1, 0), (float) juce::jmax (button.getHeight() - 1, 0));
        const auto variant = variantOf (button);

        if (variant == "gear")
            drawGear (g, button, area, highlighted);
        else if (variant == "mute")
            drawMuteBackground (g, button, area, highlighted);
        else if (variant == "go")
            drawGoBackground (g, button, area, highlighted, down);
        else if (variant == "switch")
            drawSwitchBackground (g, button);
        else
            drawOrdinaryBackground (g, button, area, highlighted, down);
    }

    // A setting that is on or off, drawn as the settings' choices are (the chosen one outlined in
    // the accent), not as an action's button: the MIDI feedback switch beside the Learn buttons.
    void LumoLookAndFeel::drawSwitchBackground (juce::Graphics& g, juce::Button& button)
    {
        // This paints the label as well as the box, which is why drawButtonText returns early for
        // a switch.
        drawChoice (g, button.getLocalBounds().toFloat(), button.getButtonText(), button.getToggleState(), *this);
    }

    void LumoLookAndFeel::drawGear (juce::Graphics& g, juce::Button& button, juce::Rectangle<float> area, bool highlighted)
    {
        const auto& p = getPalette();
        // The area is one pixel narrower than the button and starts at 0.5, so this is the
        // button's true centre: 28 wide gives 27 / 2 + 0.5 = 14. The gear's own dimensions are
        // fixed and do not scale with the button.
        const auto cx = area.getWidth() / 2.0f + 0.5f;
        const auto cy = area.getHeight() / 2.0f + 0.5f;

        if (button.getToggleState())
        {
            g.setColour (p.accent.withAlpha (0.2f));
            g.fillEllipse (cx - 13.0f, cy - 13.0f, 26.0f, 26.0f);
        }

        // Angle 0 points up and grows clockwise, hence sine for x and a subtracted cosine for y,
        // which runs downwards on screen.
        auto pointAt = [cx, cy] (float radius, float angle)
        {
            return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle));
        };

        juce::Path gear;
        for (int tooth = 0; tooth < 8; ++tooth)
        {
            // Teeth sit 45 degrees (about 0.785 radians) apart. Each adds a root point, two tip
            // points and another root point, and the line on to the next tooth forms the valley:
            // from 0.3 to 0.785 - 0.3 = 0.485 radians between the first two.
            const auto a = (float) tooth * juce::MathConstants<float>::pi / 4.0f;
            const juce::Point<float> points[] { pointAt (7.2f, a - 0.3f), pointAt (9.5f, a - 0.17f),
                                                pointAt (9.5f, a + 0.17f), pointAt (7.2f, a + 0.3f) };
            for (const auto& point : points)
            {
                // Comparing addresses finds the very first point, which must open the outline; the
                // other points extend it.
                if (tooth == 0 && &point == points)
                    gear.startNewSubPath (point);
                else
                    gear.lineTo (point);
            }
        }
        // The outline has to be closed before the hub is added, because closing acts on the latest
        // sub-path and the ellipse starts its own.
        gear.closeSubPath();
        gear.addEllipse (cx - 3.2f, cy - 3.2f, 6.4f, 6.4f);

        g.setColour (highlighted ? p.accent.brighter (0.2f) : p.accent);
        g.strokePath (gear, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Each branch fills the body and picks an outline colour, and the outline is stroked last so
    // that it lies over the fill and the glow.
    void LumoLookAndFeel::drawMuteBackground (juce::Graphics& g, juce::Button& button, juce::Rectangle<float> area, bool highlighted)
    {
        const auto& p = getPalette();
        juce::Colour outline;

        if (button.getToggleState())
        {
            g.setColour (p.danger.withAlpha (p.isLight ? 0.16f : 0.22f));
            g.fillRoundedRectangle (area, 7.0f);
            // A glow that the button's own bounds mostly clip.
            g.setColour (p.danger.withAlpha (0.25f));
            // For a button 100 wide this rectangle runs from -1 to 101. Its 3-pixel stroke reaches
            // 1.5 to either side, so only the innermost half pixel falls within the button.
            g.drawRoundedRectangle (-1.0f, -1.0f, juce::jmax (area.getWidth() + 3.0f, 0.0f),
                                    juce::jmax (area.getHeight() + 3.0f, 0.0f), 8.5f, 3.0f);
            outline = p.danger.withAlpha (0.8f);
        }
        else
        {
            g.setColour (p.buttonFill);
            g.fillRoundedRectangle (area, 7.0f);
            outline = highlighted ? timesAlpha (p.buttonOutline, 1.6f) : p.buttonOutline;
        }

        g.setColour (outline);
        g.drawRoundedRectangle (area, 7.0f, 1.0f);
    }

    void LumoLookAndFeel::drawGoBackground (juce::Graphics& g, juce::Button& button, juce::Rectangle<float> area,
                                            bool highlighted, bool down)
    {
        const auto& p = getPalette();
        const auto e = enabledFactor (button);
        // Pressed is tested before hovered, since a button being pressed is usually hovered too.
        const auto fill = down ? p.goButtonFill.darker (0.2f) : highlighted ? p.goButtonFill.brighter (0.12f) : p.goButtonFill;

        g.setColour (timesAlpha (fill, e));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.13f * e));
        // A light line along the top edge, kept clear of the rounded corners: at width 100 it runs
        // from 6.5 to 93.5.
        g.drawLine (6.5f, 1.5f, area.getWidth() + 0.5f - 6.0f, 1.5f, 1.0f);
    }

    void LumoLookAndFeel::drawOrdinaryBackground (juce::Graphics& g, juce::Button& button, juce::Rectangle<float> area,
                                                  bool highlighted, bool down)
    {
        const auto& p = getPalette();
        const auto e = enabledFactor (button);
        const auto fill = down ? p.buttonFill.darker (0.15f) : highlighted ? p.buttonFill.brighter (0.06f) : p.buttonFill;

        g.setColour (timesAlpha (fill, e));
        g.fillRoundedRectangle (area, 6.0f);
        // Hovering and disabling combine in one factor on the outline's alpha, while hovering
        // alters the fill's brightness instead.
        g.setColour (timesAlpha (p.buttonOutline, (highlighted ? 1.6f : 1.0f) * e));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
    }

    // Apart from "small", which has a fixed size, the text grows with the button until the cap: a
    // height of 30 gives 12.6, and from about 35 upwards it stays at 14.5. drawButtonText calls
    // this too, so measuring and painting use the same font.
    juce::Font LumoLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
    {
        if (variantOf (button) == "small")
            return strongFont (12.5f);

        return strongFont (juce::jmin ((float) buttonHeight * 0.42f, 14.5f));
    }

    void LumoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
    {
        const auto& p = getPalette();
        const auto variant = variantOf (button);

        if (variant == "gear" || variant == "switch") // drawn whole with its background
            return;

        if (variant == "mute")
        {
            const auto muted = button.getToggleState();
            // The cap is reached at a height of 30 (0.45 * 30 = 13.5). The mute label bypasses
            // getTextButtonFont, so a width measured with that font would miss the extra letter
            // spacing used here.
            g.setFont (strongFont (juce::jmin (13.5f, 0.45f * (float) button.getHeight())).withExtraKerningFactor (0.12f));
            g.setColour (muted ? (p.isLight ? p.danger : juce::Colour (0xFFFFB4A6)) : p.buttonText);
            g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
            return;
        }

        const auto colour = variant == "go" ? p.goButtonText : p.textPrimary;
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.setColour (button.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f));
        // Six pixels are kept free on each side, and text too long for the rest is shortened with
        // an ellipsis, unlike the mute label above.
        g.drawText (button.getButtonText(),
                    juce::Rectangle<int> (6, 0, juce::jmax (button.getWidth() - 12, 0), juce::jmax (button.getHeight(), 0)),
                    juce::Justification::centred, true);
    }

    //==============================================================================
    void LumoLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        const auto fill = getPalette().textEditorFill;
        // A read-only field is dimmed just like a disabled one, and drawTextEditorOutline denies
        // both the focus accent.
        const auto dimmed = editor.isReadOnly() || ! editor.isEnabled();
        g.setColour (dimmed ? fill.withMultipliedAlpha (0.85f) : fill);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
    }

    void LumoLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
    {
        const auto& p = getPalette();
        // Passing true also counts focus held by a child component of the editor.
        const auto focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly() && editor.isEnabled();
        g.setColour (focused ? p.accent : p.buttonOutline);
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0),
                                6.0f, focused ? 1.4f : 1.0f);
    }

    //==============================================================================
    void LumoLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
    {
        const auto& p = getPalette();
        g.fillAll (p.cardFill);
        g.setColour (p.buttonOutline);
        g.drawRect (juce::Rectangle<int> (0, 0, width, height), 1);
    }

    juce::Font LumoLookAndFeel::getPopupMenuFont() { return bodyFont (14.5f); }

    //==============================================================================
    int LumoLookAndFeel::getSliderThumbRadius (juce::Slider&) { return 22; }

    // Draws a vertical fader whatever style is passed in, with sliderPos as the y coordinate of
    // the cap's centre. The cap reaches 21 pixels above and below that point, and the thumb radius
    // of 22 returned above makes the framework leave room for it at both ends of the travel.
    void LumoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, juce::Slider::SliderStyle, juce::Slider&)
    {
        const auto& p = getPalette();
        const auto cx = (float) x + (float) width * 0.5f;

        const juce::Rectangle<float> track (cx - 2.0f, (float) y, 4.0f, (float) height);
        g.setColour (p.meterBackground);
        g.fillRoundedRectangle (track, 2.0f);
        g.setColour (p.meterOutline);
        g.drawRoundedRectangle (track, 2.0f, 1.0f);

        // With sliderPos at 100 the cap spans 79 to 121. The shadow below repeats this rectangle
        // rounded to whole pixels, because it takes integer bounds, and is painted first so the
        // cap covers its middle.
        const juce::Rectangle<float> cap (cx - 15.0f, sliderPos - 21.0f, 30.0f, 42.0f);
        juce::DropShadow (juce::Colours::black.withAlpha (p.isLight ? 0.3f : 0.6f), 8, { 0, 3 })
            .drawForRectangle (g, { juce::roundToInt (cx - 15.0f), juce::roundToInt (sliderPos - 21.0f), 30, 42 });

        // The gradient runs down the cap with the edge colour at both ends. The three inner stops
        // squeeze the change to the centre colour into a band of about 4 pixels around the middle
        // (18.9 to 23.1 of 42), where the line is drawn afterwards.
        juce::ColourGradient capFill (p.faderCapEdge, 0.0f, cap.getY(), p.faderCapEdge, 0.0f, cap.getBottom(), false);
        capFill.addColour (0.45, p.faderCapShade);
        capFill.addColour (0.5, p.faderCapCentre);
        capFill.addColour (0.55, p.faderCapShade);
        g.setGradientFill (capFill);
        g.fillRoundedRectangle (cap, 4.0f);

        g.setColour (p.faderCapLine);
        g.fillRect (juce::Rectangle<float> (cx - 12.0f, sliderPos - 1.0f, 24.0f, 2.0f));
    }

    // Here sliderPos is a proportion from 0 to 1, not a pixel position as in drawLinearSlider. The
    // layers go from back to front: track, value arc, shadow, body, rim, pointer.
    void LumoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float startAngle, float endAngle, juce::Slider& slider)
    {
        const auto& p = getPalette();
        // Any value other than "accent", including a missing property, gives the talkback colour.
        const auto arcColour = slider.getProperties()["arc"].toString() == "accent" ? p.accent : p.talkbackAccent;

        const auto i = (float) juce::jmax (width - 4, 0);
        const auto j = (float) juce::jmax (height - 4, 0);
        // The knob is the largest square that fits inside a 2-pixel margin, centred in the space
        // left over. At 60 by 80, i is 56, j is 76 and d is 56, so left is x + 2 and top is y +
        // 12.
        const auto d = juce::jmin (i, j);
        const auto left = (float) x + 2.0f + (i - d) / 2.0f;
        const auto top = (float) y + 2.0f + (j - d) / 2.0f;
        const auto cx = left + d / 2.0f;
        const auto cy = top + d / 2.0f;
        // Half the 5-pixel stroke is taken off so the arc's outer edge stays within the square:
        // with d at 56 the radius is 25.5 and the stroke covers 23 to 28.
        const auto radius = d / 2.0f - 2.5f;
        const juce::PathStrokeType arcStroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

        juce::Path track;
        track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
        g.setColour (p.knobTrack);
        g.strokePath (track, arcStroke);

        // The angle for the current value, used both for the end of the arc and for the pointer,
        // so the two stay aligned.
        const auto v = startAngle + sliderPos * (endAngle - startAngle);
        const auto fromEnd = (bool) slider.getProperties()["arcFromEnd"];
        juce::Path value;
        // Normally the arc fills from the start up to the value. With "arcFromEnd" it fills from
        // the value to the end, so a position of 0.25 lights the last three quarters.
        value.addCentredArc (cx, cy, radius, radius, 0.0f, fromEnd ? v : startAngle, fromEnd ? endAngle : v, true);
        g.setColour (arcColour);
        g.strokePath (value, arcStroke);

        // The body sits 8 pixels inside the square on each side: with d at 56 it is 40 across,
        // leaving a 3-pixel gap to the arc's inner edge at 23. Below 16 it shrinks to nothing
        // rather than going negative.
        const auto body = juce::jmax (d - 16.0f, 0.0f);
        const juce::Rectangle<float> bodyArea (left + 8.0f, top + 8.0f, body, body);
        juce::DropShadow (juce::Colours::black.withAlpha (p.isLight ? 0.22f : 0.55f), 8, { 0, 3 })
            .drawForRectangle (g, bodyArea.toNearestInt());

        // A radial gradient centred up and to the left of the middle, which makes the body look
        // lit from there; its edge colour is reached at the distance of the lower right corner.
        g.setGradientFill (juce::ColourGradient (p.knobBodyHighlight, bodyArea.getX() + 0.35f * body, bodyArea.getY() + 0.3f * body,
                                                 p.knobBodyEdge, bodyArea.getX() + body, bodyArea.getY() + body, true));
        g.fillEllipse (bodyArea);

        g.setColour ((p.isLight ? juce::Colours::black : juce::Colours::white).withAlpha (0.08f));
        g.drawEllipse (bodyArea.getX() + 0.5f, bodyArea.getY() + 0.5f, juce::jmax (body - 1.0f, 0.0f),
                       juce::jmax (body - 1.0f, 0.0f), 1.0f);

        const auto r = body / 2.0f;
        juce::Path pointer;
        // The pointer is built pointing up around the origin, starting 4 pixels inside the body's
        // rim: with r at 20 it runs from y = -16 to -7.6. It has to be rotated before it is moved
        // to the centre, or it would swing around the component's origin.
        pointer.addRoundedRectangle (-1.1f, 4.0f - r, 2.2f, 0.42f * r, 1.0f);
        g.setColour (p.knobPointer);
        g.fillPath (pointer, juce::AffineTransform::rotation (v).translated (cx, cy));
    }

    //==============================================================================
    void drawCard (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const auto& p = getPalette();
        g.setColour (p.cardFill);
        g.fillRoundedRectangle (r, 10.0f);
        g.setColour (p.cardBorder);
        // Inset by half a pixel so the 1-pixel border lies wholly inside the card.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                juce::jmax (r.getHeight() - 1.0f, 0.0f), 10.0f, 1.0f);
        g.setColour (p.cardHighlight);
        // Shares the border's top row, so it must come after the border to show. It stops 10
        // pixels short of each side, where the corners begin to curve.
        g.drawLine (r.getX() + 10.0f, r.getY() + 0.5f, r.getRight() - 10.0f, r.getY() + 0.5f, 1.0f);
    }

    void drawChoice (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool chosen, const LumoLookAndFeel& look)
    {
        // The look is passed in because a free function has no component to find it from. Enabled
        // state is not considered here.
        const auto& p = getPalette();
        g.setColour (p.textEditorFill);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (chosen ? p.accent : p.buttonOutline);
        // A 1-pixel outline fits exactly inside the area, but the chosen one's 2-pixel stroke
        // reaches half a pixel beyond it, and that part is clipped when the area fills the
        // component.
        g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, chosen ? 2.0f : 1.0f);
        g.setFont (chosen ? look.strongFont (12.5f) : look.bodyFont (12.5f));
        g.setColour (chosen ? p.accent : p.textPrimary);
        g.drawText (text, area, juce::Justification::centred, false);
    }

} // namespace lumo::editor::shared
