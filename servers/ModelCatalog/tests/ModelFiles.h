// Model files written by the tests into a fresh test folder.
#pragma once

#include <string>

#include "TestFolder.h"

class CModelFiles : public KestraTest::CTestFolder {
 public:
  using CTestFolder::CTestFolder;

  // Writes a file (folders created as needed) and returns its path as wide text.
  std::wstring Write(const std::string& name, const std::string& content) const {
    return WriteFile(name, content);
  }

  // A complete model file around the given entries.
  static std::string Model(const std::string& id, const std::string& body = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Model>\n"
           "  <InfoVersion value=\"1.2\"/>\n  <Camera_Maker value=\"Maker\"/>\n"
           "  <Camera_Model value=\"Cam\"/>\n  <Camera_ModelID value=\"" + id + "\"/>\n" +
           body + "</Model>\n";
  }
};
