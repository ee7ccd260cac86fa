#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "printsys/virtual/description.h"

using nlohmann::json;
using printsys::virt::DescriptionError;
using printsys::virt::ParseDescription;

namespace {

json loadSchema() {
  std::ifstream in(ZM_PRINTERS_SCHEMA);
  return json::parse(in);
}

// A valid one-printer description; Level says where Key goes.
json description(const std::string& Level, const std::string& Key, const json& Value) {
  json p = {
      {"name", "A"},
      {"papers", json::array({{{"number", 9}, {"name", "A4"}, {"width", 2100}, {"height", 2970}}})},
      {"bins", json::array({{{"number", 1}, {"name", "Tray"}}})},
      {"maxCopies", 9}};
  if (Level == "printer") {
    if (Key == "resolution")
      p[Key] = {Value, 300};
    else if (Key == "margins")
      p[Key] = {Value, 0, 0, 0};
    else
      p[Key] = Value;
  } else if (Level == "paper") {
    p["papers"][0][Key] = Value;
  } else if (Level == "bin") {
    p["bins"][0][Key] = Value;
  } else {
    p["defaults"] = {{Key, Value}};
  }
  return {{"printers", json::array({p})}};
}

bool accepted(const json& Description, std::string& Message) {
  try {
    ParseDescription(Description.dump(), "t.json");
    return true;
  } catch (const DescriptionError& e) {
    Message = e.what();
    return false;
  }
}

}  // namespace

// Every integer range the schema documents is the loader's: a value just
// outside it is refused naming the key, the bounds themselves are taken.
TEST(PrintersSchema, RangesAreTheLoaders) {
  const json schema = loadSchema();
  const json& defs = schema.at("$defs");
  int checked = 0;
  for (const char* level : {"printer", "paper", "bin", "defaults"}) {
    for (const auto& [key, prop] : defs.at(level).at("properties").items()) {
      const json& range =
          prop.contains("items") && prop.at("items").is_object() ? prop.at("items") : prop;
      if (range.value("type", "") != "integer") continue;
      SCOPED_TRACE(std::string(level) + "." + key);
      std::string message;
      // The defaults' paper and bin must also name a listed paper or bin.
      const bool boundsListed =
          std::string(level) != "defaults" || (key != "paper" && key != "bin");
      if (range.contains("minimum")) {
        const long lo = range.at("minimum");
        EXPECT_FALSE(accepted(description(level, key, lo - 1), message));
        EXPECT_NE(message.find(key), std::string::npos) << message;
        if (boundsListed) EXPECT_TRUE(accepted(description(level, key, lo), message)) << message;
      }
      if (range.contains("maximum")) {
        const long hi = range.at("maximum");
        EXPECT_FALSE(accepted(description(level, key, hi + 1), message));
        EXPECT_NE(message.find(key), std::string::npos) << message;
        if (boundsListed) EXPECT_TRUE(accepted(description(level, key, hi), message)) << message;
      }
      ++checked;
    }
  }
  EXPECT_GE(checked, 15);
}

// The schema names every key the loader reads (the keys of a full entry).
TEST(PrintersSchema, NamesEveryKey) {
  const json defs = loadSchema().at("$defs");
  for (const char* key : {"name", "hidden", "driver", "port", "driverVersion", "driverExtra",
                          "fields", "resolution", "bitsPerPixel", "planes", "margins", "papers",
                          "bins", "customSizes", "maxCopies", "defaults"})
    EXPECT_TRUE(defs.at("printer").at("properties").contains(key)) << key;
  for (const char* key : {"orientation", "paper", "bin", "color", "duplex", "copies", "collate"})
    EXPECT_TRUE(defs.at("defaults").at("properties").contains(key)) << key;
  // Each field name the schema allows is one the loader knows.
  for (const auto& name : defs.at("printer").at("properties").at("fields").at("items").at("enum"))
    EXPECT_NE(printsys::FieldBit(name.get<std::string>()), 0u) << name;
}
