// Columns of the Flash_Writer tables.
#pragma once

// imgWriteTable and regWriteTable
constexpr int TypeColumn = 0;
constexpr int PathColumn = 1;
constexpr int SizeColumn = 2;
constexpr int FlashColumn = 3;   // image table
constexpr int RunColumn = 4;     // image table
constexpr int AddressColumn = 3; // register table
constexpr int ValueColumn = 4;   // register table

// seqSetTable
constexpr int FileColumn = 0;
constexpr int LoopColumn = 1;
constexpr int DelayColumn = 2;
