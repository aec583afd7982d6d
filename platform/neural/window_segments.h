#pragma once

#include "platform/neural/logit_rules.h"
#include "platform/neural/vocabulary.h"

#include <cstddef>
#include <vector>

namespace voxquill::neural {

// A window's tokens read as segments (a timestamp, text, a closing
// timestamp): its text tokens, how many of them lie in closed segments, and
// where the last closed segment ends. Text after the last closing
// timestamp belongs to a segment the decoding stopped inside. Pure.
// Fails: never.
// Owns: takes `tokens` and `rules` borrowed for the call; returns the
// caller's, which owns what it holds.
// Threads: any.
struct WindowSegments {
    std::vector<TokenId> text;
    std::size_t closedTextTokens = 0;
    double closedEndSeconds = 0;

    bool unfinished() const { return closedTextTokens < text.size(); }
};

WindowSegments readSegments(const std::vector<TokenId>& tokens, const LogitRules& rules);

}  // namespace voxquill::neural
