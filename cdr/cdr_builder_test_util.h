// Builds call-record files for tests and sample data: a call record from its fixed part and its
// information elements (added in the order given), with the length bytes and, when asked, the
// checksum element filled; and the date-change, loss and restart records.
//
//   std::vector<uint8_t> rec = CdrBuilder().Indx(1).CallID(2).Flags(0x21, 0, 0).SeqChrg(1, 3)
//                                  .Number("12", "345").Add(cdrb::ChUnits(5)).Checksum().Build();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdrb {

using Bytes = std::vector<uint8_t>;

// Digits packed two to a byte, high nibble first; an odd count leaves the last low nibble 0.
inline Bytes Pack(const std::string& digits) {
    Bytes out((digits.size() + 1) / 2, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        uint8_t d = static_cast<uint8_t>(digits[i] - '0') & 0x0F;
        out[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
    }
    return out;
}

inline void Put(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Date {
    int y, mo, d, h, mi, s;
};

inline Bytes DateBytes(const Date& t) {
    return {static_cast<uint8_t>(t.y),
            static_cast<uint8_t>(t.mo),
            static_cast<uint8_t>(t.d),
            static_cast<uint8_t>(t.h),
            static_cast<uint8_t>(t.mi),
            static_cast<uint8_t>(t.s),
            0};
}

// The elements, in their layouts.
inline Bytes CdPn(const std::string& digits, uint8_t id = 100) {
    return Cat({id, static_cast<uint8_t>(digits.size())}, Pack(digits));
}
inline Bytes CaPn(const std::string& digits, uint8_t flags) {
    return Cat({101, static_cast<uint8_t>(digits.size()), flags}, Pack(digits));
}
inline Bytes DateTime(uint8_t id, const Date& t, uint8_t flags) {
    Bytes b = Cat({id}, DateBytes(t));
    b.push_back(flags);
    return b;
}
inline Bytes ChUnits(uint32_t pulses) {
    Bytes b{104};
    Put(b, pulses, 3);
    return b;
}
inline Bytes Two(uint8_t id, uint8_t a, uint8_t c) {  // 105, 108
    return {id, a, c};
}
inline Bytes One(uint8_t id, uint8_t v) {  // 106, 107, 110, 111, 112
    return {id, v};
}
inline Bytes SupplDigits(const std::string& digits) {
    return CdPn(digits, 109);
}
inline Bytes Trunk(uint8_t id, uint16_t tg, uint16_t trunk, uint8_t mod, uint16_t port,
                   uint8_t ch) {
    Bytes b{id};
    Put(b, tg, 2);
    Put(b, trunk, 2);
    b.push_back(mod);
    Put(b, port, 2);
    b.push_back(ch);
    return b;
}
inline Bytes CallDuration(uint32_t ms) {
    Bytes b{115};
    Put(b, ms, 4);
    return b;
}
inline Bytes CentexBG(uint16_t bg, uint16_t cg) {
    Bytes b{117, 6};
    Put(b, bg, 2);
    Put(b, cg, 2);
    return b;
}
inline Bytes Cac(uint8_t type, const std::string& digits, uint8_t bits45 = 0) {
    uint8_t n = static_cast<uint8_t>(digits.size() & 0x0F);
    uint8_t len = static_cast<uint8_t>(3 + (n + 1) / 2);
    return Cat({118, len, static_cast<uint8_t>((type << 6) | (bits45 << 4) | n)}, Pack(digits));
}
inline Bytes OrigCgPn(const std::string& digits) {
    uint8_t len = static_cast<uint8_t>(3 + (digits.size() + 1) / 2);
    return Cat({119, len, static_cast<uint8_t>(digits.size())}, Pack(digits));
}
inline Bytes Prepaid(uint8_t typeRq, uint32_t pulses, uint32_t state, uint32_t dateOff) {
    Bytes b{120, 15, typeRq};
    Put(b, pulses, 4);
    Put(b, state, 4);
    Put(b, dateOff, 4);
    return b;
}
inline Bytes RelCause(uint16_t cause, uint8_t bits) {
    Bytes b{121, 5};
    Put(b, cause, 2);
    b.push_back(bits);
    return b;
}
inline Bytes Cbno(uint16_t cbno, uint8_t flags) {
    Bytes b{122, 5};
    Put(b, cbno, 2);
    b.push_back(flags);
    return b;
}
inline Bytes CallIdElt(uint16_t id) {
    Bytes b{123, 4};
    Put(b, id, 2);
    return b;
}
inline Bytes DurBeforeAnsw(uint32_t sz, uint32_t answ) {
    Bytes b{124, 10};
    Put(b, sz, 4);
    Put(b, answ, 4);
    return b;
}

// The 16-bit word sum of the first n bytes of rec (an odd last byte counts as a high byte).
inline uint32_t WordSum(const Bytes& rec, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += (static_cast<uint32_t>(rec[i]) << 8) | rec[i + 1];
    }
    if (n % 2 != 0) {
        sum += static_cast<uint32_t>(rec[n - 1]) << 8;
    }
    return sum;
}

inline Bytes DateChange(const Date& a, const Date& b) {
    Bytes r = Cat(Cat({210}, DateBytes(a)), DateBytes(b));
    r.push_back(0);
    return r;
}
inline Bytes Loss() {
    Bytes r(19, 0);
    r[0] = 211;
    return r;
}
inline Bytes Restart() {
    Bytes r(12, 0);
    r[0] = 212;
    return r;
}

}  // namespace cdrb

class CdrBuilder {
  public:
    CdrBuilder& Indx(uint32_t v) {
        indx_ = v;
        return *this;
    }
    CdrBuilder& CallID(uint32_t v) {
        callId_ = v;
        return *this;
    }
    CdrBuilder& Flags(uint8_t b11, uint8_t b12, uint8_t b13) {
        flags_[0] = b11;
        flags_[1] = b12;
        flags_[2] = b13;
        return *this;
    }
    CdrBuilder& SeqChrg(uint8_t seq, uint8_t chrg) {
        seqChrg_ = static_cast<uint8_t>((seq << 4) | (chrg & 0x0F));
        return *this;
    }
    CdrBuilder& Number(const std::string& lac, const std::string& dn) {
        lac_ = lac;
        dn_ = dn;
        return *this;
    }
    CdrBuilder& Add(const cdrb::Bytes& element) {
        elements_ = cdrb::Cat(elements_, element);
        return *this;
    }
    // Ends the record with a checksum element; bad makes its stored value wrong.
    CdrBuilder& Checksum(bool bad = false) {
        checksum_ = true;
        badChecksum_ = bad;
        return *this;
    }
    // The length bytes say this instead of the real length.
    CdrBuilder& LengthOverride(int length) {
        lengthOverride_ = length;
        return *this;
    }

    cdrb::Bytes Build() const {
        cdrb::Bytes r{200, 0, 0};
        cdrb::Put(r, indx_, 4);
        cdrb::Put(r, callId_, 4);
        r.push_back(flags_[0]);
        r.push_back(flags_[1]);
        r.push_back(flags_[2]);
        r.push_back(seqChrg_);
        r.push_back(static_cast<uint8_t>(((lac_.size() & 7) << 5) | (dn_.size() & 0x1F)));
        r = cdrb::Cat(r, cdrb::Pack(lac_ + dn_));
        r = cdrb::Cat(r, elements_);
        if (checksum_) {
            r.push_back(116);
            r.push_back(4);
            r.push_back(0);
            r.push_back(0);
        }
        size_t length = lengthOverride_ >= 0 ? static_cast<size_t>(lengthOverride_) : r.size();
        r[1] = static_cast<uint8_t>(length >> 8);
        r[2] = static_cast<uint8_t>(length);
        if (checksum_) {
            uint32_t sum = cdrb::WordSum(r, r.size() - 2);
            if (badChecksum_) {
                sum += 1;
            }
            r[r.size() - 2] = static_cast<uint8_t>(sum >> 8);
            r[r.size() - 1] = static_cast<uint8_t>(sum);
        }
        return r;
    }

  private:
    uint32_t indx_ = 0;
    uint32_t callId_ = 0;
    uint8_t flags_[3] = {0, 0, 0};
    uint8_t seqChrg_ = 0;
    std::string lac_;
    std::string dn_;
    cdrb::Bytes elements_;
    bool checksum_ = false;
    bool badChecksum_ = false;
    int lengthOverride_ = -1;
};
