// Reading command-definition files: blocks, head blocks, fields and parameter lists.
#pragma once

#include "sysdefinition.h"

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// The next block: whole lines appended until the text ends with ";\n" or the device ends.
QString ReadSysBlock(QIODevice *device);
// "[Word]" when a word followed by " Name" opens a section in the block, else a null text.
QString HeadSection(const QString &block);
// Blocks both passes leave out: two slashes in a row, or no word character at all.
bool IsSkippedBlock(const QString &block);
// Field i, or the empty text when the row has fewer fields.
QString FieldAt(const QStringList &fields, int i);
// Non-empty lines of a parameter field (double quotes removed).
QStringList ParamLines(const QString &field);
// "Name#2B" lines to parameters; a line without "#" has size 0.
QList<SysParam> ParseParamList(const QString &field);
// Size of a length text such as "2B" or " 1 B"; 0 when it is no decimal
// number; a number too large for an int gives the largest int.
int ParamSize(const QString &lengthText);
// Definition files are a few kilobytes: a larger one is refused unread.
constexpr qint64 MaxSysFileBytes = 1 << 20;
// Most rows an array of the parameter table, or lines the elements of one
// decoded packet, may take: a packet's 255 bytes of elements of four fields.
constexpr int MaxArrayLines = 4 * 255;
// A file whose name holds "MESH" is a mesh file (case-sensitive).
bool IsMeshFileName(const QString &fileName);
// The fields of the section's rows that are read as parameter lists: 6 and 7
// of commands and events; 6 wherever the RF_CMD page builds its parameter
// table from it (error codes, test-mode sections and, outside a mesh file,
// any other section); none for quick scripts and for mesh files' own rows.
QList<int> SysParamListFields(const QString &section, bool meshFile);
// Why a data row of the section cannot be used, as a line for the log, or the
// empty text: an OCF or OGF that does not fit its bits, a parameter above 255
// bytes, parameters adding up to more or more than 255 parameters, in the
// fields read as parameter lists. fields: the row cleaned by ParseHexList.
QString SysRowRefusal(const QString &section, const QStringList &fields, bool meshFile);
// The records of every data row of the device (see CommonTools::ParseSysFile);
// source: the file's path, empty for another device.
QList<SysDefinition> ParseSysRecords(QIODevice *device, const QString &source);
