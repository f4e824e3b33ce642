#pragma once

#include <chrono>

namespace transfer {

// Whether a connection's sender pauses within its texts, learnt from the texts themselves: a
// text taken at its quiet and then continued after a pause of pausingGap or more. Such a
// sender's next texts are likely to pause as well, so whoever reads them is asked to wait until
// each has settled rather than be handed a part; once rememberedTexts texts in a row have come
// without a continuation, the sender counts as one that writes a text in one go again.
class PausingSender {
public:
    using Duration = std::chrono::microseconds;

    // Shorter pauses are a busy sender's, which come and go with its machine's load; the
    // senders that write a text in timed pieces pause for longer.
    static constexpr Duration pausingGap{5000};
    static constexpr int rememberedTexts = 4;

    // A text taken at its quiet went on after `pause`.
    void continued(Duration pause) {
        if (pause >= pausingGap)
            m_textsLeft = rememberedTexts;
    }
    // A text's continuation ended, and whether it was continued.
    void settled(bool continued) {
        if (!continued && m_textsLeft > 0)
            --m_textsLeft;
    }
    bool pauses() const { return m_textsLeft > 0; }

private:
    int m_textsLeft = 0;
};

} // namespace transfer
