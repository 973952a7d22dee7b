#include "assembly.h"

#include "application.h"
#include "qrpreview.h"
#include "quickrep.h"

void installReportErrorHandler()
{
    TQuickRep::setExceptionHandler([](QObject *sender) { Application->HandleException(sender); });
}

void installReportPreview()
{
    TQuickRep::setPreviewWindow(&TQRStandardPreview::showModal);
}
