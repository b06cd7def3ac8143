// The variable map writer.
#include "preprocessor/variable_map.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/byte_io.h"
#include "platform/file_resolver.h"
#include "platform/little_endian.h"
#include "platform/scratch_file.h"
#include "platform/text.h"
#include "preprocessor/tree_walk.h"

namespace krv::pp {

namespace {

using platform::AppendI16;
using platform::GetI16;
using platform::IntToString;
using platform::PadLeft;

// The scratch files as the map writer reads them back: SAVI.TMP 2-byte
// output numbers, SAVIJ.TMP 6-byte incidence records, little-endian. They
// are deleted once read, so they are written plainly, not flushed.
void WriteScratch(const WalkResult& walk) {
  // Each output is written as two bytes and each incidence as six: output, input, then fix and
  // mode as one byte each. These are the strides ReadScratch decodes with.
  std::string savi, savij;
  for (int32_t o : walk.outputs) AppendI16(savi, int16_t(o));
  for (const Incidence& r : walk.incidences) {
    AppendI16(savij, int16_t(r.output));
    AppendI16(savij, int16_t(r.input));
    savij += char(r.fix);
    savij += char(r.mode);
  }
  // The two files are written in turn, and the first failure throws EFileError carrying the
  // platform's message. If SAVI.TMP fails, SAVIJ.TMP is never written.
  for (const auto& [name, bytes] : {std::pair{kMapScratchFile, &savi}, std::pair{kIncidenceScratchFile, &savij}}) {
    std::string error;
    if (!platform::WriteScratchFile(name, *bytes, &error)) throw EFileError(error);
  }
}

// Both files are read whole and deleted before any decoding, so nothing after the read leaves them
// on disk.
WalkResult ReadScratch() {
  std::string savi, savij;
  if (!platform::ReadFileBytes(kMapScratchFile, savi) || !platform::ReadFileBytes(kIncidenceScratchFile, savij))
    throw EFileError("Cannot read file SAVI.TMP");
  platform::DeleteFile(kMapScratchFile);
  platform::DeleteFile(kIncidenceScratchFile);
  WalkResult r;
  // A trailing partial record is dropped by the loop bounds. For example, a 13-byte SAVIJ.TMP
  // gives two incidences (bytes 0 to 11) and skips the last byte.
  for (size_t i = 0; i + 2 <= savi.size(); i += 2) r.outputs.push_back(GetI16(savi, i));
  for (size_t i = 0; i + 6 <= savij.size(); i += 6)
    r.incidences.push_back({GetI16(savij, i), GetI16(savij, i + 2), uint8_t(savij[i + 4]),
                            uint8_t(savij[i + 5])});
  return r;
}

// Depth-first over the state type: one path per scalar variable.
class StateWalk {
 public:
  StateWalk(const TextBuffer& text, const TypeChain& types) : text_(text), types_(types) {}
  // `path` holds the path so far; each level appends to it and takes its
  // piece off again.
  void WalkStateType(const TypeRecord* type, std::string& path, int depth) {
    // Recursion stops silently past depth 64, or once the list already holds more than
    // kMaxMapVariables. The caller detects the overflow from the list's size.
    if (depth > 64 || paths.size() > size_t(kMaxMapVariables)) return;
    for (const FieldRecord* f = type->fields; f; f = f->next) {
      size_t base = path.size();
      path += '.';
      path += text_.View(f->name);
      // A field without dimensions is one element with no "[k]" suffix. lo only matters for
      // arrays.
      long lo = 0, count = 1;
      if (f->Dims) {
        std::string b(text_.View(f->Dims->boundsText));
        // The lower bound is the text before ".." in the stored bounds. For "3..5" with count 3,
        // the paths get [3], [4] and [5]. If the text does not parse, lo falls back to 1.
        auto l = platform::ParseInt(b.substr(0, b.find("..")));
        lo = l ? long(*l) : 1;
        count = f->Dims->count;
      }
      // named marks the end of ".name", so each element's "[k]" and any deeper pieces are cut back
      // to it before the next element.
      size_t named = path.size();
      // A field adds no paths when its type is neither the chain's head nor a type with a positive
      // dimension.
      if (f->fieldType != types_.Head() && (!f->fieldType || f->fieldType->dimension <= 0)) count = 0;
      for (long k = 0; k < count; ++k) {
        if (f->Dims) {
          path += '[';
          path += IntToString(lo + k);
          path += ']';
        }
        // The head type yields one path per element. Other types recurse one level deeper,
        // appending further ".field" pieces.
        if (f->fieldType == types_.Head())
          paths.push_back(path);
        else if (f->fieldType && f->fieldType->dimension > 0)  // nothing to number otherwise
          WalkStateType(f->fieldType, path, depth + 1);
        path.resize(named);
        // The walk stops once one path beyond the limit exists, so the caller can name the first
        // variable over it.
        if (paths.size() > size_t(kMaxMapVariables)) break;
      }
      path.resize(base);
      if (paths.size() > size_t(kMaxMapVariables)) return;
    }
  }
  std::vector<std::string> paths;

 private:
  const TextBuffer& text_;
  const TypeChain& types_;
};

// One variable line: the number, the input and output kind letters and
// the name.
void KindCode(std::string& out, size_t v, char in, char outRole, const std::string& path) {
  // The number goes through PadLeft to width 4. Then come a blank, the two kind letters, two
  // blanks and "_X" before the path, with CR LF ending the line.
  out += PadLeft(IntToString((long long)v), 4);
  out += ' ';
  out += in;
  out += outRole;
  out += "  _X";
  out += path;
  out += "\r\n";
}

}  // namespace

std::vector<std::string> StateVariablePaths(ErrorReport& errors, const TextBuffer& text, const TypeChain& types) {
  // The state type of SYSTEM, found by its name; the walk stops one past
  // what a map holds.
  StateWalk state(text, types);
  // This is null when no type is named _SYSTEM; the walk is then skipped and no paths result.
  const TypeRecord* stateType = types.FindXvrType(text, "_SYSTEM");
  std::string path;
  if (stateType) {
    // The reservation is capped at the limit plus one, since the walk never keeps more than one
    // path past the limit.
    state.paths.reserve(size_t(std::min(stateType->dimension, kMaxMapVariables + 1)));
    state.WalkStateType(stateType, path, 0);
  }
  // Past the limit there are at least kMaxMapVariables+1 paths, so index kMaxMapVariables is the
  // first variable beyond. stateType is non-null here, because only the walk adds paths.
  if (state.paths.size() > size_t(kMaxMapVariables))
    errors.Pass2StopOverLimit(IntToString(kMaxMapVariables) + " variables in a model",
                              "the model has " + IntToString(stateType->dimension) + ", the first beyond being _X" +
                                  state.paths[size_t(kMaxMapVariables)],
                              "MORE THAN 10000 VARIABLES IN THE MODEL");
  return std::move(state.paths);
}

std::string WriteVariableMap(ErrorReport& errors, const TextBuffer& text, const std::vector<std::string>& paths,
                             const MprocTables& mprocs, const std::string& label) {
  LogWriter& log = errors.Log();
  assert(paths.size() <= size_t(kMaxMapVariables));  // StateVariablePaths stopped the run
  const MprocRecord* system = mprocs.System();
  WalkResult walk;
  // Without a SYSTEM record the walk stays empty, and every variable line keeps '*' for both
  // roles.
  if (system) walk = WalkMprocTree(errors, text, *system);
  WriteScratch(walk);
  std::string out = label + "\r\n";
  CheckDuplicateOutputs(errors, walk.outputs);
  // The walk is replaced by what the scratch files hold, so the map shows the values as they came
  // back from SAVI.TMP and SAVIJ.TMP.
  walk = ReadScratch();
  size_t n = paths.size();
  // '*' means no role. Inputs become 'I', or 'C' when fixed; outputs become 'O', or 'C' when
  // fixed. The counters find fixed variables used more than once.
  std::vector<char> in(n, '*'), outRole(n, '*');
  std::vector<int> fixIn(n, 0), anyIn(n, 0), fixOut(n, 0);
  // Every recorded output is an output, also of a call without inputs.
  for (int32_t o : walk.outputs)
    if (o >= 0 && size_t(o) < n) outRole[size_t(o)] = 'O';
  for (const Incidence& r : walk.incidences) {
    if (r.input >= 0 && size_t(r.input) < n) {
      in[size_t(r.input)] = r.fix ? 'C' : 'I';
      ++anyIn[size_t(r.input)];
      if (r.fix) ++fixIn[size_t(r.input)];
    }
    // A pair whose input equals its output sets only the input role.
    if (r.output >= 0 && size_t(r.output) < n && r.input != r.output) {
      outRole[size_t(r.output)] = r.fix ? 'C' : 'O';
      if (r.fix) ++fixOut[size_t(r.output)];
    }
  }
  size_t lastDot = 0;
  out.reserve(out.size() + n * 48 + walk.incidences.size() * 16 + 16);
  for (size_t v = 0; v < n; ++v) {
    // Example: fixIn 1 with anyIn 2 (a fixed input that also appears in another incidence) is
    // logged and fails pass 2. So does fixOut 2. The variable's line is still written.
    if ((fixIn[v] > 0 && anyIn[v] > 1) || fixOut[v] > 1) {
      log.LogLine("MULTI-USE OF CONTROL OR FIXED VARIABLE " + IntToString((long long)v));
      errors.SetPass2Failed();
    }
    KindCode(out, v, in[v], outRole[v], paths[v]);
    // A progress dot goes into the log each time more than 40 variables have passed since the last
    // one.
    if (v - lastDot > 40) {
      log.LogAppend(".");
      lastDot = v;
    }
  }
  // This is the terminator line, with '#' in column 6 as IsMapTerminator checks.
  out += "     #\r\n";
  for (const Incidence& r : walk.incidences) {
    // Each incidence line holds output and input in width 5, fix as " 1" or " 0", and mode in
    // width 2.
    out += PadLeft(IntToString(r.output), 5);
    out += PadLeft(IntToString(r.input), 5);
    out += r.fix ? " 1" : " 0";
    out += PadLeft(IntToString(r.mode), 2);
    out += "\r\n";
  }
  log.LogLine(" " + IntToString((long long)n) + " variables of type XVR");
  return out;
}

}  // namespace krv::pp
