#pragma once

// Called first in main, before any thread exists: every thread allocates from one malloc arena.
// A thread of its own otherwise gets an arena that glibc hands back to the kernel and maps again,
// page by page, around every page the print job's thread writes through Qt's PDF engine, which
// made a print slower than replaying the same pages on the main thread; the few threads of this
// program seldom allocate at the same time, so sharing one arena costs them nothing measurable.
void installMemoryPolicy();

// Also first in main: a file-size limit (ulimit -f, prlimit --fsize) makes a write past it fail
// with EFBIG, which the prepared pages' temporary file and "Save Report" report as any failed
// write, instead of raising SIGXFSZ, whose default ends the program at once and loses the edits
// in the grid.
void installFileSizeLimitPolicy();

// What the program body hooks up for the whole process once the application object exists and
// before the first form is made: an error that ends a report run shows in the application's
// error box, as any other.
void installReportErrorHandler();
// A report's preview shows in the standard preview window.
void installReportPreview();
