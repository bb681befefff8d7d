/*
 * Starts ParsingPopup as null and hands out the stored sysFileInfos without searching for files.
 */
#include "pendingstubs.h"

#include "telvarokit.h"

ParsingSetting *ParsingPopup = nullptr;

QFileInfoList TelvaroKit::FindSysFile()
{
    return sysFileInfos;
}

void TelvaroKit::ShowSysFile()
{
}

void TelvaroKit::ResetMultiPortTable()
{
}
