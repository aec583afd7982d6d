#include "platform/neural/window_search.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace voxquill::neural {

namespace {

struct Hypothesis {
    std::vector<TokenId> tokens;
    double logProbability = 0;
};

struct Candidate {
    double logProbability;
    std::size_t parent;
    TokenId token;
};

double lengthScore(const Hypothesis& hypothesis) {
    return hypothesis.logProbability / static_cast<double>(std::max<std::size_t>(1, hypothesis.tokens.size()));
}

WindowDecoding best(const std::vector<Hypothesis>& hypotheses) {
    const auto winner = std::max_element(hypotheses.begin(), hypotheses.end(),
                                         [](const auto& a, const auto& b) { return lengthScore(a) < lengthScore(b); });
    return {winner->tokens, winner->logProbability / static_cast<double>(winner->tokens.size() + 1)};
}

// Feeds the prompt to every sequence, its first token on its own so that
// `firstLogits` gets the scores after it; `logits` gets every sequence's
// scores after the whole prompt.
void feedPrompt(TextDecoder& decoder, const std::vector<TokenId>& prompt, std::vector<float>& firstLogits,
                std::vector<float>& logits) {
    const std::size_t sequences = decoder.sequences();
    decoder.feed(std::vector<TokenId>(sequences, prompt.front()), 1, firstLogits);
    std::vector<TokenId> tokens;
    for (std::size_t s = 0; s < sequences; ++s) tokens.insert(tokens.end(), prompt.begin() + 1, prompt.end());
    decoder.feed(tokens, prompt.size() - 1, logits);
}

// The `count` best extensions of one hypothesis's row of log-probabilities.
void extensions(const float* row, std::size_t vocabulary, std::size_t count, const Hypothesis& hypothesis,
                std::size_t parent, std::vector<Candidate>& candidates) {
    std::vector<TokenId> ids(vocabulary);
    for (std::size_t i = 0; i < vocabulary; ++i) ids[i] = static_cast<TokenId>(i);
    std::partial_sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count), ids.end(),
                      [row](TokenId a, TokenId b) { return row[a] > row[b]; });
    for (std::size_t i = 0; i < count; ++i)
        candidates.push_back({hypothesis.logProbability + row[ids[i]], parent, ids[i]});
}

// One step of the beam: each live hypothesis's row of scores turned into
// log-probabilities and its best extensions ranked together; the ends among
// the beam's best join `finished`, and the best that do not end go on as
// `next`, each from `parents`.
void extendBeam(const SearchInputs& inputs, std::size_t beam, std::vector<float>& logits,
                const std::vector<Hypothesis>& alive, std::vector<Hypothesis>& next, std::vector<std::size_t>& parents,
                std::vector<Hypothesis>& finished) {
    const std::size_t vocabulary = logits.size() / beam;
    std::vector<Candidate> candidates;
    for (std::size_t b = 0; b < alive.size(); ++b) {
        float* row = logits.data() + b * vocabulary;
        inputs.rules.apply(row, alive[b].tokens, inputs.timed);
        logSoftmax(row, vocabulary);
        extensions(row, vocabulary, 2 * beam, alive[b], b, candidates);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.logProbability > b.logProbability; });
    for (std::size_t rank = 0; rank < candidates.size() && next.size() < beam; ++rank) {
        const Candidate& candidate = candidates[rank];
        Hypothesis grown{alive[candidate.parent].tokens, candidate.logProbability};
        // Only an end among the beam's best ends a hypothesis; the
        // candidates past them stand in for the ended ones.
        if (candidate.token == inputs.endOfText) {
            if (rank < beam) finished.push_back(std::move(grown));
            continue;
        }
        grown.tokens.push_back(candidate.token);
        next.push_back(std::move(grown));
        parents.push_back(candidate.parent);
    }
}

// Feeds each hypothesis's last token to the decoder sequence it goes on in,
// every sequence filled (the spare ones repeat the first).
void feedBeam(TextDecoder& decoder, const std::vector<Hypothesis>& next, std::vector<std::size_t> parents,
              std::vector<float>& logits) {
    std::vector<TokenId> tokens;
    for (const Hypothesis& hypothesis : next) tokens.push_back(hypothesis.tokens.back());
    while (parents.size() < decoder.sequences()) {
        parents.push_back(parents.front());
        tokens.push_back(tokens.front());
    }
    decoder.reorder(parents);
    decoder.feed(tokens, 1, logits);
}

}  // namespace

WindowDecoding beamSearch(TextDecoder& decoder, const SearchInputs& inputs, std::vector<float>& firstLogits) {
    const std::size_t beam = decoder.sequences();
    std::vector<float> logits;
    feedPrompt(decoder, inputs.prompt, firstLogits, logits);
    std::vector<Hypothesis> alive(1);
    std::vector<Hypothesis> finished;
    for (std::size_t step = 0; step < inputs.mostNewTokens && finished.size() < beam; ++step) {
        std::vector<Hypothesis> next;
        std::vector<std::size_t> parents;
        extendBeam(inputs, beam, logits, alive, next, parents, finished);
        if (finished.size() >= beam || next.empty() || step + 1 == inputs.mostNewTokens) {
            if (finished.empty()) finished = std::move(next);
            break;
        }
        feedBeam(decoder, next, std::move(parents), logits);
        alive = std::move(next);
    }
    if (finished.empty()) finished = std::move(alive);
    return best(finished);
}

namespace {

// A uniform draw in [0, 1) from the generator's bits alone, the same on
// every platform.
double uniform(std::mt19937& random) {
    return static_cast<double>(random() >> 8) * (1.0 / 16777216.0);
}

TokenId draw(const float* scores, std::size_t vocabulary, float temperature, std::mt19937& random) {
    const float largest = *std::max_element(scores, scores + vocabulary);
    std::vector<double> weights(vocabulary);
    double total = 0;
    for (std::size_t i = 0; i < vocabulary; ++i) {
        weights[i] = std::exp(static_cast<double>(scores[i] - largest) / static_cast<double>(temperature));
        total += weights[i];
    }
    double target = uniform(random) * total;
    for (std::size_t i = 0; i < vocabulary; ++i) {
        target -= weights[i];
        if (target < 0 && weights[i] > 0) return static_cast<TokenId>(i);
    }
    return static_cast<TokenId>(std::max_element(scores, scores + vocabulary) - scores);
}

}  // namespace

WindowDecoding sampleBest(TextDecoder& decoder, const SearchInputs& inputs, float temperature, std::uint32_t seed) {
    const std::size_t sequences = decoder.sequences();
    std::mt19937 random(seed);
    std::vector<float> firstLogits;
    std::vector<float> logits;
    feedPrompt(decoder, inputs.prompt, firstLogits, logits);
    const std::size_t vocabulary = logits.size() / sequences;
    std::vector<Hypothesis> drawn(sequences);
    std::vector<bool> ended(sequences, false);
    std::vector<float> scores(vocabulary);
    for (std::size_t step = 0; step < inputs.mostNewTokens; ++step) {
        std::vector<TokenId> tokens(sequences, inputs.endOfText);
        for (std::size_t s = 0; s < sequences; ++s) {
            if (ended[s]) continue;
            float* row = logits.data() + s * vocabulary;
            inputs.rules.apply(row, drawn[s].tokens, inputs.timed);
            std::copy(row, row + vocabulary, scores.begin());
            logSoftmax(row, vocabulary);
            tokens[s] = draw(scores.data(), vocabulary, temperature, random);
            drawn[s].logProbability += row[tokens[s]];
            if (tokens[s] == inputs.endOfText)
                ended[s] = true;
            else
                drawn[s].tokens.push_back(tokens[s]);
        }
        if (std::all_of(ended.begin(), ended.end(), [](bool done) { return done; })) break;
        if (step + 1 < inputs.mostNewTokens) decoder.feed(tokens, 1, logits);
    }
    return best(drawn);
}

}  // namespace voxquill::neural
