/*
 * Collects a window's text tokens and notes where its last closed segment ends.
 */
#include "platform/neural/window_segments.h"

namespace voxquill::neural {

WindowSegments readSegments(const std::vector<TokenId>& tokens, const LogitRules& rules) {
    WindowSegments segments;
    bool afterText = false;
    for (const TokenId token : tokens) {
        if (!rules.isTimestamp(token)) {
            segments.text.push_back(token);
            afterText = true;
            continue;
        }
        // Only a timestamp right after text closes a segment: [t0 a b t1 c] gives text abc, two
        // closed tokens, ending at t1's seconds.
        if (afterText) {
            segments.closedTextTokens = segments.text.size();
            segments.closedEndSeconds = rules.secondsOf(token);
        }
        afterText = false;
    }
    return segments;
}

}  // namespace voxquill::neural
