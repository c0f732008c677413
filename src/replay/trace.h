// The per-pass trace of a run: a header line, then one tab-separated line per pass of play
// with the game's state at its start. Written by the runner and, on request, by the window,
// so that a window's run and its replay can be compared line by line.
#pragma once

#include <string>

#include "game/game.h"
#include "host/output_file.h"

namespace replay {

// Written through host::OutputFile: a run that fails leaves nothing half written (a device
// or a FIFO has what it was given).
class TraceWriter {
 public:
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return file_.isOpen(); }
  // One line with the game's state at the start of a pass.
  void writePass(const game::PassEvent& pass);
  bool commit(std::string& error);

 private:
  std::string path_;
  host::OutputFile file_;  // abandoned unless committed
  std::string line_;       // the line being made, kept to save allocating one a pass
};

}  // namespace replay
