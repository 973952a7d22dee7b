#pragma once

// What the program body hooks up for the whole process once the application object exists and
// before the first form is made: an error that ends a report run shows in the application's
// error box, as any other.
void installReportErrorHandler();
// A report's preview shows in the standard preview window.
void installReportPreview();
