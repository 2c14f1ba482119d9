#pragma once
// EnergyPlus weather files as the weather converters write them, shortened: the eight header
// records (of many widths, a city's name in Windows-1252) over rows of 35 fields, CR LF ended.

#include <string>

#include <fmt/format.h>

namespace trazzo::formats::csv::fixtures {

inline const std::string epw_header =
    "LOCATION,S\xE3o Paulo,SP,BRA,SWERA,837800,-23.62,-46.65,-3.0,803.0\r\n"
    "DESIGN CONDITIONS,1,Climate Design Data 2009 ASHRAE Handbook,,Heating,7,8.4,9.8,-1.9,3.2,"
    "13.8,0.9,4.1,14.5,11.1,22.8,10.6,20.8,2.5,160,Cooling,2,7.9,31.3,20.2,30.1,20.1,28.9,19.9,"
    "22.5,27.4,21.7,26.7,21.1,26,4.6,340\r\n"
    "TYPICAL/EXTREME PERIODS,2,Summer - Week Nearest Max Temperature For Period,Extreme,2/ "
    "3,2/ 9,Winter - Week Nearest Min Temperature For Period,Extreme,7/13,7/19\r\n"
    "GROUND TEMPERATURES,1,.5,,,,20.5,22.0,22.6,22.4,21.1,19.4,17.8,16.6,16.4,17.0,18.2,19.4\r\n"
    "HOLIDAYS/DAYLIGHT SAVINGS,No,0,0,0\r\n"
    "COMMENTS 1,Custom/User Format -- WMO#837800; SWERA, data from 1973-2005\r\n"
    "COMMENTS 2, -- Ground temps produced with a standard soil diffusivity\r\n"
    "DATA PERIODS,1,1,Data,Sunday, 1/ 1,12/31\r\n";

// One row of July 2020: the day `day`, the hour `hour` (1 to 24, the hour that ends then), the
// minute field `minute`, the dry bulb temperature `dry_bulb` (99.9 is missing) and the global
// horizontal radiation `ghi`.
inline std::string epw_row(int day, int hour, int minute, double dry_bulb, double ghi) {
  return fmt::format(
      "2020,7,{},{},{},?9?9?9?9E0?9?9?9?9?9?9?9?9?9?9?9?9?9?9?9*9*9?9?9?9,{},-5.0,80,81000,0,0,"
      "250,{},0,0,0,0,0,0,270,3.1,5,5,16.0,77777,9,999999999,5,0.100,0,88,0.2,0,0\r\n",
      day, hour, minute, dry_bulb, ghi);
}

}  // namespace trazzo::formats::csv::fixtures
