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

}  // namespace trazzo::formats::sma::fixtures
