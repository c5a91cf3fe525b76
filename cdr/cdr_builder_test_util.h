// Builds call-record files for tests, sample files and benchmarks: a call record from its fixed
// part and its information elements (added in the order given), with the length bytes and, when
// asked, the checksum element filled; and the date-change, loss and restart records.
//
//   std::vector<uint8_t> rec = CdrBuilder().Indx(1).CallID(2).Flags(0x21, 0, 0).SeqChrg(1, 3)
//                                  .Number("12", "345").Add(cdrb::ChUnits(5)).Checksum().Build();
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cdrb {

using Bytes = std::vector<uint8_t>;

// Digits packed two to a byte, high nibble first; an odd count leaves the last low nibble 0.
inline Bytes Pack(const std::string& digits) {
    // Rounding up gives an odd count its own last byte: "12345" becomes 0x12 0x34 0x50, and an
    // empty string gives no bytes. The zero fill matters because the loop only ORs nibbles in.
    Bytes out((digits.size() + 1) / 2, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
        uint8_t d = static_cast<uint8_t>(digits[i] - '0') & 0x0F;
        out[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
    }
    return out;
}

// Appends the low n bytes of v, most significant first, so Put(b, 0x0102, 2) adds 0x01 0x02.
// Higher bits of v are dropped silently, and n must be at most 4 so that the shift stays below the
// width of v.
inline void Put(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Takes a by value, so the caller's left operand is unchanged and the copy serves as the result.
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The year is kept as an offset from 2000 in DateAfter (26 for 2026), because DateBytes stores it
// in one byte.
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
    // The second byte counts digits, not packed bytes: five digits give a count of 5 followed by 3
    // bytes.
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
    // Only three bytes are kept, so pulses above 0xFFFFFF lose their top byte.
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
// A fixed layout of 9 bytes with no length byte, unlike the elements from CentexBG on, whose
// second byte holds the size of the whole element.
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
// The third byte packs type in the top two bits, bits45 in the next two and the digit count in the
// low four, so type and bits45 must be 0 to 3 and digits at most 15 long. Cac(1, "123") gives 118,
// 5, 0x43, 0x12, 0x30, where the length 5 includes the id and length bytes.
inline Bytes Cac(uint8_t type, const std::string& digits, uint8_t bits45 = 0) {
    uint8_t n = static_cast<uint8_t>(digits.size() & 0x0F);
    uint8_t len = static_cast<uint8_t>(3 + (n + 1) / 2);
    return Cat({118, len, static_cast<uint8_t>((type << 6) | (bits45 << 4) | n)}, Pack(digits));
}
inline Bytes OrigCgPn(const std::string& digits) {
    // The length covers the three leading bytes plus the packed digits, while the byte after it
    // counts digits: "4991" gives length 5 and count 4.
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

// Collects the parts of one call record; nothing is laid out until Build. Setters may come in any
// order and a repeated one overwrites the earlier value, but Add accumulates and its call order is
// the order in the record.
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
        // Each value gets four bits: SeqChrg(1, 3) gives 0x13, and higher bits of either are lost.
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

    // Lays out the 16-byte fixed part, the number digits, the elements and the optional checksum
    // element, then goes back to fill in the length and the checksum. It changes no member, so it
    // can be called again or after further Add calls.
    cdrb::Bytes Build() const {
        cdrb::Bytes r{200, 0, 0};
        cdrb::Put(r, indx_, 4);
        cdrb::Put(r, callId_, 4);
        r.push_back(flags_[0]);
        r.push_back(flags_[1]);
        r.push_back(flags_[2]);
        r.push_back(seqChrg_);
        // Three bits hold the lac_ length and five the dn_ length, so they must not exceed 7 and
        // 31. For "12" and "345" the byte is 0x43.
        r.push_back(static_cast<uint8_t>(((lac_.size() & 7) << 5) | (dn_.size() & 0x1F)));
        // Both parts are packed as one digit run, so "12" and "345" become 0x12 0x34 0x50 and only
        // the length byte above tells where to split them.
        r = cdrb::Cat(r, cdrb::Pack(lac_ + dn_));
        r = cdrb::Cat(r, elements_);
        // The checksum element is appended with a zero value before the length is taken, so that
        // the length counts its four bytes.
        if (checksum_) {
            r.push_back(116);
            r.push_back(4);
            r.push_back(0);
            r.push_back(0);
        }
        // Any negative override means the real size; 0 is a valid override.
        size_t length = lengthOverride_ >= 0 ? static_cast<size_t>(lengthOverride_) : r.size();
        r[1] = static_cast<uint8_t>(length >> 8);
        r[2] = static_cast<uint8_t>(length);
        if (checksum_) {
            // The length bytes must already be final, since they are part of the sum. Only the two
            // checksum value bytes are left out; the element's 116 and 4 are included. In a
            // 37-byte record n is 35, so the 4 is the odd last byte and adds 0x0400.
            uint32_t sum = cdrb::WordSum(r, r.size() - 2);
            if (badChecksum_) {
                // Adding 1 always changes the low 16 bits, so the stored value is certain to
                // differ.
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

namespace cdrb {

// The date and time `seconds` after 2026-12-01 00:00:00 (years 2026 to 2027).
inline Date DateAfter(unsigned long seconds) {
    // February is fixed at 28 days, which holds for 2027 but not for 2028.
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Date t{26, 12, 1, 0, 0, 0};
    unsigned long day = seconds / 86400;
    unsigned long rest = seconds % 86400;
    t.h = static_cast<int>(rest / 3600);
    t.mi = static_cast<int>(rest / 60 % 60);
    t.s = static_cast<int>(rest % 60);
    // Each pass either ends inside the current month or moves to the 1st of the next, using up the
    // days left plus one. For day = 31 from 1 December, left is 30, so 31 days are consumed and
    // the date becomes 1 January of year 27.
    while (day > 0) {
        int left = days[t.mo - 1] - t.d;  // days after t.d in its month
        if (day <= static_cast<unsigned long>(left)) {
            t.d += static_cast<int>(day);
            break;
        }
        day -= static_cast<unsigned long>(left) + 1;
        t.d = 1;
        if (++t.mo > 12) {
            t.mo = 1;
            ++t.y;
        }
    }
    return t;
}

// Record i of a realistic file: of every 100 records 70 call records of 88 bytes, 20 of 37
// bytes, 9 of 161 bytes and one date change; calls start 7 seconds apart.
inline Bytes SampleRecord(unsigned long i) {
    const Date start = DateAfter(i * 7);
    // The call lasts 45 to 344 seconds, the same figure the duration element is built from. For i
    // = 10 it starts at 00:01:10 and ends at 00:02:05, 55 seconds later.
    const Date end = DateAfter(i * 7 + 45 + i % 300);
    const unsigned slot = static_cast<unsigned>(i % 100);
    if (slot == 99) {
        return DateChange(start, start);
    }
    char dn[8];
    // Zero padding keeps dn at exactly seven digits, which fills the buffer with its terminator;
    // the record sizes depend on that fixed width.
    std::snprintf(dn, sizeof(dn), "%07lu", (i * 7919) % 10000000);
    // Follows the record's position, so a date change uses up a number without carrying it: the
    // calls around i = 99 have 99 and 101.
    const uint32_t indx = static_cast<uint32_t>(i + 1);
    if (slot >= 70 && slot < 90) {
        return CdrBuilder()
            .Indx(indx)
            .CallID(indx * 3)
            .Flags(0x21, 0, 0)
            .SeqChrg(1, 3)
            .Number("49", std::string(dn, 3))
            .Add(ChUnits(static_cast<uint32_t>(i % 50)))
            .Add(Two(105, 1, 2))
            .Add(One(106, 7))
            .Add(CallDuration(static_cast<uint32_t>(1000 * (45 + i % 300))))
            .Checksum()
            .Build();
    }
    CdrBuilder b;
    b.Indx(indx)
        .CallID(indx * 3)
        .Flags(0x29, 0x01, 0)
        .SeqChrg(static_cast<uint8_t>(i % 16), 1)
        .Number("495", dn)
        .Add(CdPn(std::string("812") + dn))
        .Add(CaPn(std::string("495") + dn, 1))
        .Add(DateTime(102, start, 0))
        .Add(DateTime(103, end, 0))
        .Add(ChUnits(static_cast<uint32_t>(i % 500)))
        .Add(Two(105, 1, 3));
    // The extra elements are added in two blocks, here and after the trunks, so that element ids
    // stay in ascending order up to the closing checksum. This block adds 18 bytes and the later
    // one 55, which takes the record from 88 to 161.
    if (slot >= 90) {
        b.Add(One(106, 2))
            .Add(One(107, 3))
            .Add(Two(108, 1, 0))
            .Add(SupplDigits("12345"))
            .Add(One(110, 10))
            .Add(One(111, 1))
            .Add(One(112, 0));
    }
    b.Add(Trunk(113, 12, static_cast<uint16_t>(i % 1000), 3, 44, 5))
        .Add(Trunk(114, 21, static_cast<uint16_t>(i % 2000), 4, 55, 6))
        .Add(CallDuration(static_cast<uint32_t>(1000 * (45 + i % 300) + 250)));
    if (slot >= 90) {
        b.Add(CentexBG(1, 2))
            .Add(Cac(1, "123"))
            .Add(OrigCgPn("4991"))
            .Add(Prepaid(1, 100, 2, 3))
            .Add(RelCause(16, 0x81))
            .Add(Cbno(7, 0))
            .Add(CallIdElt(static_cast<uint16_t>(i)))
            .Add(DurBeforeAnsw(1500, 2500));
    }
    return b.Checksum().Build();
}

}  // namespace cdrb
