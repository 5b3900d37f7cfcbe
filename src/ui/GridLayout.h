#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Lays `buttons` out over `area` in `rows` equal rows of `columns` equal cells, row by row, each cell
// inset by 2 pixels.
template <typename Buttons>
void layOutInRows(juce::Rectangle<int> area, Buttons& buttons, int rows, int columns)
{
    const int rowHeight = area.getHeight() / rows;
    for (int row = 0; row < rows; ++row)
    {
        auto line = area.removeFromTop(rowHeight);
        const int width = line.getWidth() / columns;
        for (int column = 0; column < columns; ++column)
            buttons[size_t(row * columns + column)].setBounds(line.removeFromLeft(width).reduced(2));
    }
}
