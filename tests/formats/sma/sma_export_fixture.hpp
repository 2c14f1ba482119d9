#pragma once
// SMA exports as the inverters' tools write them.

#include <string>

namespace trazzo::formats::sma::fixtures {

// A CSV2 export: zone in the first line, dotted timestamps with milliseconds, decimal commas,
// a units row and a text column, CR LF line ends.
inline const std::string csv2 =
    "Version CSV2|Tool WebBox|Decimalpoint comma|Timezone UTC+01:00\r\n"
    "\r\n"
    ";123456;123456;123456;123456;123456;123456;123456;123456\r\n"
    "TimeStamp;ms;Pac;Upv;Ipv;Fac;E-Total;Mode;Temp [\xC2\xB0"
    "C]\r\n"
    "YYYY.MM.DD hh:mm:ss;ms;kW;V;A;Hz;kWh;;\xC2\xB0"
    "C\r\n"
    "2024.03.01 12:00:00;0;1,5;300,1;2,5;50,01;1234,5;Mpp;21,5\r\n"
    "2024.03.01 12:00:00;500;1,6;300,2;2,6;50,02;1234,6;Mpp;21,6\r\n"
    "2024.03.01 12:00:01;0;1,7;300,3;2,7;49,99;1234,7;Derating;21,7\r\n";

// A CSV3 export: dashed timestamps, no zone, nulls written as "-" and "N/A".
inline const std::string csv3 =
    "\xEF\xBB\xBFVersion CSV3|Tool SunnyExplorer|Linebreaks LF\n"
    "sep=;\n"
    ";kW;kWh;;V;A\n"
    "DateTime;Pac;Etotal;Status;Vdc;Idc;Freq\n"
    "2024-05-01 10:00:00;12,5;100;Ok;350;3,1;50\n"
    "2024-05-01 10:05:00;-;101;Ok;351;3,2;50\n"
    "2024-05-01 10:10:00;13;N/A;Fault;352;3,3;49,99\n";

// What an inverter's WebUI writes (a Sunny Tripower 8.0, 5-minute values): byte order mark,
// `sep=,`, the version line, rows of device types, names, serial numbers, channels and channel
// kinds, then the time format with the units, CR LF line ends. Status channels hold texts,
// "NaN" stands for no value.
inline const std::string webui_5min =
    "\xEF\xBB\xBFsep=,\r\n"
    "Version CSV3|Tool WebUI|Linebreaks CR/LF|Delimiter comma\r\n"
    "\r\n"
    ",STP8.0-3AV-40 622,STP8.0-3AV-40 622,STP8.0-3AV-40 622,STP8.0-3AV-40 622,"
    "STP8.0-3AV-40 622,STP8.0-3AV-40 622,STP8.0-3AV-40 622\r\n"
    ",SUNNY TRIPOWER 8.0,SUNNY TRIPOWER 8.0,SUNNY TRIPOWER 8.0,SUNNY TRIPOWER 8.0,"
    "SUNNY TRIPOWER 8.0,SUNNY TRIPOWER 8.0,SUNNY TRIPOWER 8.0\r\n"
    ",XXXXXXXXXX,XXXXXXXXXX,XXXXXXXXXX,XXXXXXXXXX,XXXXXXXXXX,XXXXXXXXXX,XXXXXXXXXX\r\n"
    ",Metering.TotWhOut,GridMs.TotPFPrc (Avg),GridMs.TotPFExt,Operation.Evt.EvtNo,"
    "Operation.Evt.Msg,GridMs.Hz (Avg),GridMs.TotW (Avg)\r\n"
    ",Analog,Analog,Status,Analog,Status,Analog,Analog\r\n"
    "DD.MM.YYYY hh:mm:ss,[Wh],,,,,[Hz],[W]\r\n"
    "30.06.2025 00:00:00,41919016,NaN,NaNStt,NaN,NoneMsg,NaN,NaN\r\n"
    "30.06.2025 00:05:00,41919016,NaN,NaNStt,NaN,NoneMsg,NaN,NaN\r\n"
    "30.06.2025 12:00:00,41950234,0.998,OvExt,NaN,NoneMsg,50.012,7980.5\r\n"
    "30.06.2025 12:05:00,41950898,1,OvExt,NaN,NoneMsg,49.987,7968\r\n";

// The same export's daily values from a Sunny Tripower 6.0: one row per day across a month end.
inline const std::string webui_daily =
    "\xEF\xBB\xBFsep=,\r\n"
    "Version CSV3|Tool WebUI|Linebreaks CR/LF|Delimiter comma\r\n"
    "\r\n"
    ",STP6.0-3AV-40 622,STP6.0-3AV-40 622\r\n"
    ",SUNNY TRIPOWER 6.0,SUNNY TRIPOWER 6.0\r\n"
    ",YYYYYYYYYY,YYYYYYYYYY\r\n"
    ",Metering.TotWhOut,Metering.TotWhOut.Pv\r\n"
    ",Analog,Analog\r\n"
    "DD.MM.YYYY hh:mm:ss,[Wh],[Wh]\r\n"
    "29.06.2025 00:00:00,30512345,30600001\r\n"
    "30.06.2025 00:00:00,30548120,30636200\r\n"
    "01.07.2025 00:00:00,30590002,30678512\r\n";

// Sunny Data Control's standard format: CSV1, semicolons, decimal commas, two devices with
// the same channels, a row of channel kinds.
inline const std::string csv1_sdc =
    "Version CSV1|Tool SDC|Linebreaks CR/LF|Delimiter semicolon|Decimalpoint comma|Precision 3|"
    "Language en|Plant Plant-CSV-1|User someone@example.com|\r\n"
    "\r\n"
    ";WR 1;WR 1;WR 2;WR 2\r\n"
    ";SB 3000;SB 3000;SB 3000;SB 3000\r\n"
    ";2000123456;2000123456;2000654321;2000654321\r\n"
    ";Pac;E-Total;Pac;E-Total\r\n"
    ";Analog;Counter;Analog;Counter\r\n"
    "dd.MM.yyyy HH:mm:ss;kW;kWh;kW;kWh\r\n"
    "01.03.2024 10:00:00;1,234;10234,5;0,987;9876,25\r\n"
    "01.03.2024 10:15:00;1,5;10234,875;-;9876,5\r\n";

// Sunny Explorer: `sep=;`, CSV1, decimal points, no row of kinds, minutes only.
inline const std::string csv1_se =
    "sep=;\r\n"
    "Version CSV1|Tool SE|Linebreaks CR/LF|Delimiter semicolon|Decimalpoint point|Precision 3\r\n"
    "\r\n"
    ";SN: 2130012345;SN: 2130012345\r\n"
    ";SB 3000HF-30;SB 3000HF-30\r\n"
    ";2130012345;2130012345\r\n"
    ";Total yield;Power\r\n"
    "dd.MM.yyyy HH:mm;kWh;kW\r\n"
    "01.07.2014 10:15;1234.567;2.345\r\n"
    "01.07.2014 10:30;1235.125;2.5\r\n";

// A Sunny Portal download: `sep=;`, a metadata block, a row of names, quoted cells, English
// 12-hour stamps with a point in the time and thousands grouped by commas.
inline const std::string portal =
    "sep=;\n"
    "\"Version\";\"4\"\n"
    "\"System name\";\"My PV system\"\n"
    "\"System ID\";\"12345678\"\n"
    "\"\"\n"
    "\"\";\"PV system power [W]\";\"Total yield [Wh]\"\n"
    "\"12/20/2024 12.00 AM\";\"\";\"1,234,567\"\n"
    "\"12/20/2024 12.15 AM\";\"0\";\"1,234,567\"\n"
    "\"12/20/2024 11.45 AM\";\"5,200\";\"1,236,000\"\n"
    "\"12/20/2024 1.30 PM\";\"4,875.5\";\"1,243,210.25\"\n";

}  // namespace trazzo::formats::sma::fixtures
