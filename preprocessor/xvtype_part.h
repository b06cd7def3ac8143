// Pass 1, part A: the XVTYPE part becomes the type chain and leaves the output.
#pragma once

#include <string>

#include "preprocessor/pass_context.h"
#include "preprocessor/syntax_error.h"
#include "preprocessor/type_chain.h"

namespace krv::pp {

// The most elements of an array, and scalars in a type: the counts are
// 16-bit. Over it, a line names the limit and what broke it (these two)
// before the caller's syntax error.
inline constexpr int kMaxTypeCount = 32767;
// "ARRAY [bounds] of WHAT has COUNT".
void LogArrayOverLimit(ErrorReport& errors, const std::string& bounds, const std::string& what,
                       const std::string& count);
// "WHAT holds COUNT".
void LogTypeOverLimit(ErrorReport& errors, const std::string& what, long long count);

// Copies the text before the first XVTYPE, XPROC or XDXPROC, builds the
// chain (XVR first) from the type part, and leaves the statement list on
// the token that ends it (VAR, TYPE, XPROC, XDXPROC, MPROC, PROCEDURE,
// FUNCTION, LABEL, CONST, or end of file without a type part).
void ParseXvtypePart(PassContext& c, TypeChain& chain);

}  // namespace krv::pp
