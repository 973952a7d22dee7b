#include "app/assembly.h"

#include "platform/forms/application.h"
#include "platform/report/qrpreview.h"
#include "platform/report/quickrep.h"

void installReportErrorHandler()
{
    TQuickRep::setExceptionHandler([](QObject *sender) { Application->HandleException(sender); });
}

void installReportPreview()
{
    TQuickRep::setPreviewWindow(&TQRStandardPreview::showModal);
}
