// The shared tables a profile's numbers index: the sex names and the province and city lists.
// The profile's province and city are 1-based positions in these lists, stored as numbers on
// the server, so positions never move.
#pragma once

#include <QString>
#include <QStringList>

const QStringList &ProvinceNames();
// The cities of a province; empty for a province outside 1..34.
const QStringList &CityNames(int AProvince);
// Empty text for a position outside its list.
QString ProvinceName(int AProvince);
QString CityName(int AProvince, int ACity);
// "男", "女", "保密" for the sex values 1 to 3; empty for any other value.
QString SexName(int ASex);
