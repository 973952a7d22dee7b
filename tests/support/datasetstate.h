#pragma once

#include "platform/db/db.h"

#include <QChar>

// A dataset's state as one letter, so that a test can write a run of states as a short string.
inline QChar stateLetter(TDataSetState state)
{
    switch (state) {
    case TDataSetState::dsInactive:
        return u'x';
    case TDataSetState::dsBrowse:
        return u'b';
    case TDataSetState::dsEdit:
        return u'e';
    case TDataSetState::dsInsert:
        return u'i';
    }
    return u'?';
}
