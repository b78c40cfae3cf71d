#pragma once

namespace TextReader {

// Cadence of looked-at frames, seconds.
inline constexpr double lookEvery = 0.125;
// Least time between two reads caused by a small change, seconds.
inline constexpr double smallChangeEvery = 1.0;
// The change grid: columns, rows, and the luma step above which a cell changed.
inline constexpr int gridW = 160;
inline constexpr int gridH = 90;
inline constexpr int cellStep = 10;
// Changed-cell fraction above which a frame is read at once.
inline constexpr float bigChange = 0.003f;
// The row profile: entries, samples averaged per entry, largest shift tried.
inline constexpr int profileRows = 360;
inline constexpr int profileColumns = 64;
inline constexpr int maxShift = 60;

}  // namespace TextReader
