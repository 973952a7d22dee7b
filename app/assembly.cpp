#include "assembly.h"

#include "application.h"
#include "quickrep.h"

void installReportErrorHandler()
{
    TQuickRep::setExceptionHandler([](QObject *sender) { Application->HandleException(sender); });
}
