// A growing text the result lines are written into.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace parentage {

// A growing text, written through a pointer: `room(n)` gives room for n
// more characters at the end, `end(p)` moves the end to p.
class Text {
  public:
    char* room(std::size_t n) {
        if (v_.size() - size_ < n) v_.resize(std::max(2 * v_.size(), size_ + n));
        return v_.data() + size_;
    }
    void end(char* p) { size_ = static_cast<std::size_t>(p - v_.data()); }
    void add(std::string_view s) {
        char* p = room(s.size());
        s.copy(p, s.size());
        end(p + s.size());
    }
    Text& operator+=(std::string_view s) {
        add(s);
        return *this;
    }
    Text& operator+=(char c) {
        char* p = room(1);
        *p = c;
        end(p + 1);
        return *this;
    }
    const char* data() const { return v_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Empties the text, and gives its memory back when it holds more than
    // `most` bytes (after an offspring of many more lines than the rest).
    void clear(std::size_t most) {
        size_ = 0;
        if (v_.size() > most) std::vector<char>().swap(v_);
    }

  private:
    std::vector<char> v_;
    std::size_t size_ = 0;
};

} // namespace parentage
