#pragma once
// The names of the workspace's records (document.hpp) and of the live document (model.hpp),
// for a header that only names them: takes or returns them, or holds a reference or pointer.
// Whatever reads or makes one includes the header that defines it.

#include <nlohmann/json_fwd.hpp>

#include "document/id.hpp"

namespace trazzo::document {

using Json = nlohmann::ordered_json;

enum class SeriesType;
struct TransformValues;
struct Series;
struct Markup;
struct Band;
struct Module;
struct AxisLimits;
struct Cell;
struct Grid;
struct Tab;
struct Book;
struct File;
struct Document;

enum class Axis;
class Model;

// The program's one live document, which the application context owns.
Model& live_document();

}  // namespace trazzo::document
