/*
 * Strips telnet framing from received bytes and adds it to sent ones. Decode runs a byte-wise
 * state machine that lives in the object: plain bytes go through DataByte, a byte after IAC
 * through AfterIac, and finished option verbs through Negotiate to OnRemote or OnLocal, which
 * append the replies. Those two and Start share the per-option states, and these states also
 * decide whether a NUL after CR is dropped on receipt or added by Encode. Subnegotiations collect
 * in m_sub until EndSub reads a rate answer from them.
 */
#include "net/telnet_codec.h"

namespace telnet {

// The length test comes first, so a buffer of zero or one byte gives false without being read. SB
// (250) and a doubled IAC (255) lie just outside the accepted range 251 to 254.
bool StartsWithNegotiation(const std::uint8_t* p, std::size_t n) {
    return n >= 2 && p[0] == kIac && p[1] >= kWill && p[1] <= kDont;
}

}  // namespace telnet

using namespace telnet;

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kNul = 0x00;
// Commands that carry no option and mean nothing on a data line (NOP, data mark, break,
// interrupt, abort output, are-you-there, erase character, erase line, go-ahead).
constexpr std::uint8_t kFirstCommand = kSe;

}  // namespace

CTelnetCodec::CTelnetCodec(Role role) : m_role(role) {}

// Each requested option moves to kWantYes, so the far end's reply is taken as an answer and draws
// no further reply. Options already settled or asked for are skipped, so a second call returns
// nothing new. A fresh client produces nine bytes: FF FB 00, FF FD 00, FF FB 2C.
std::vector<std::uint8_t> CTelnetCodec::Start() {
    std::vector<std::uint8_t> out;
    const auto request = [&](State* pState, std::uint8_t verb, std::uint8_t option) {
        if (*pState == State::kNo) {
            *pState = State::kWantYes;
            Send(verb, option, &out);
        }
    };
    request(&m_local[kBinarySlot], kWill, kBinary);
    request(&m_remote[kBinarySlot], kDo, kBinary);
    if (m_role == Role::kComPortClient) {
        request(&m_local[kComPortSlot], kWill, kComPort);
    }
    return out;
}

std::size_t CTelnetCodec::SlotOf(std::uint8_t option) {
    switch (option) {
        case kBinary:
            return kBinarySlot;
        case kComPort:
            return kComPortSlot;
        case kSuppressGoAhead:
            return kSuppressGoAheadSlot;
        default:
            // One past the last valid index: callers must compare with kSlots before they index a
            // state array.
            return kSlots;
    }
}

// A plain peer answers DO COM-PORT with WONT, because only the client role offers that option.
bool CTelnetCodec::AcceptLocal(std::size_t slot) const {
    return slot == kBinarySlot || slot == kSuppressGoAheadSlot ||
           (slot == kComPortSlot && m_role == Role::kComPortClient);
}

bool CTelnetCodec::AcceptRemote(std::size_t slot) {
    // The far end's echo would send this end's data back: it is refused like any unknown option.
    return slot == kBinarySlot || slot == kSuppressGoAheadSlot;
}

void CTelnetCodec::Send(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>* pOut) {
    pOut->insert(pOut->end(), {kIac, verb, option});
}

// The parse state outlives the call, so an IAC may end one buffer and its verb or option begin the
// next. Both output vectors are appended to, not cleared.
void CTelnetCodec::Decode(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pData,
                          std::vector<std::uint8_t>* pReplies) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        switch (m_parse) {
            case Parse::kData:
                if (b == kIac) {
                    m_parse = Parse::kIac;
                } else {
                    DataByte(b, pData);
                }
                break;
            case Parse::kIac:
                AfterIac(b, pData);
                break;
            case Parse::kVerb:
                m_parse = Parse::kData;
                Negotiate(m_verb, b, pReplies);
                break;
            case Parse::kSub:
                if (b == kIac) {
                    m_parse = Parse::kSubIac;
                } else {
                    SubByte(b);
                }
                break;
            case Parse::kSubIac:
                if (b == kSe) {
                    m_parse = Parse::kData;
                    EndSub();
                } else {
                    // IAC IAC is a 0xFF of the value; anything else is tolerated as a value.
                    m_parse = Parse::kSub;
                    SubByte(b);
                }
                break;
        }
    }
}

// Drops at most one NUL after a CR: CR NUL NUL gives CR NUL. A CR is still passed on at once, so
// no data waits for the next byte.
void CTelnetCodec::DataByte(std::uint8_t b, std::vector<std::uint8_t>* pData) {
    // Without BINARY a CR travels as CR NUL (or CR LF): the NUL is framing, not data.
    const bool bFraming = m_bAfterCr && b == kNul && !RemoteBinary();
    m_bAfterCr = b == kCr;
    if (!bFraming) {
        pData->push_back(b);
    }
}

void CTelnetCodec::AfterIac(std::uint8_t b, std::vector<std::uint8_t>* pData) {
    m_parse = Parse::kData;
    if (b == kIac) {
        // An escaped 0xFF is data between the CR and whatever follows, so a NUL after it must be
        // kept.
        m_bAfterCr = false;
        pData->push_back(kIac);
    } else if (b >= kWill) {
        // IAC itself was handled above, so only WILL, WONT, DO and DONT get here. The verb is kept
        // because the option may arrive in a later buffer.
        m_verb = b;
        m_parse = Parse::kVerb;
    } else if (b == kSb) {
        m_sub.clear();
        m_bSubTooLong = false;
        m_parse = Parse::kSub;
    } else if (b < kFirstCommand) {
        // No telnet peer sends this: the far end sends raw bytes. They are kept as they came.
        m_bInvalid = true;
        // For example FF 41 gives the data bytes FF 41. Commands from 240 to 249 match no branch
        // and vanish from the data.
        pData->push_back(kIac);
        DataByte(b, pData);
    }
}

void CTelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option,
                             std::vector<std::uint8_t>* pReplies) {
    if (verb == kWill || verb == kWont) {
        OnRemote(verb == kWill, option, pReplies);
    } else {
        OnLocal(verb == kDo, option, pReplies);
    }
}

// Replies only when the state changes at the far end's initiative or an offer is refused. WILL in
// kNo gets DO or DONT; WILL in kWantYes just confirms our DO and moves to kYes. Answering that one
// as well could start an endless exchange.
void CTelnetCodec::OnRemote(bool bWill, std::uint8_t option, std::vector<std::uint8_t>* pReplies) {
    const std::size_t slot = SlotOf(option);
    if (slot == kSlots) {
        if (bWill) {
            Send(kDont, option, pReplies);
        }
        // A WONT for an unknown option needs no reply, since the option is already off here.
        return;
    }
    State& state = m_remote[slot];
    if (bWill) {
        if (state == State::kNo) {
            const bool bAccept = AcceptRemote(slot);
            state = bAccept ? State::kYes : State::kNo;
            Send(bAccept ? kDo : kDont, option, pReplies);
        } else {
            // kYes: already so. kWantYes: the answer. kWantNo: a refusal of our DONT, which
            // it may not be; the option stays off without another word.
            state = state == State::kWantNo ? State::kNo : State::kYes;
        }
    } else if (state == State::kYes) {
        state = State::kNo;
        Send(kDont, option, pReplies);
    } else {
        state = State::kNo;  // an answer to our request, or already off
    }
}

void CTelnetCodec::OnLocal(bool bDo, std::uint8_t option, std::vector<std::uint8_t>* pReplies) {
    const std::size_t slot = SlotOf(option);
    if (slot == kSlots) {
        if (bDo) {
            Send(kWont, option, pReplies);
        }
        return;
    }
    State& state = m_local[slot];
    if (bDo) {
        if (state == State::kNo) {
            const bool bAccept = AcceptLocal(slot);
            state = bAccept ? State::kYes : State::kNo;
            Send(bAccept ? kWill : kWont, option, pReplies);
        } else {
            state = state == State::kWantNo ? State::kNo : State::kYes;
        }
        return;
    }
    // Only a DONT that answers our own offer counts as a refusal; this must be tested before the
    // state is reset below.
    if (slot == kComPortSlot && state == State::kWantYes) {
        m_bComPortRefused = true;
    }
    // In kWantYes the DONT is itself the answer to our WILL, so WONT is owed only when the option
    // was in force.
    if (state == State::kYes) {
        Send(kWont, option, pReplies);
    }
    state = State::kNo;
}

void CTelnetCodec::SubByte(std::uint8_t b) {
    if (m_sub.size() < kMaxSub) {
        m_sub.push_back(b);
    } else {
        // The flag makes EndSub ignore the whole value, so a truncated one is never read as an
        // answer.
        m_bSubTooLong = true;
    }
}

// m_sub begins with the option byte, and doubled 0xFF bytes are already single, so the size test
// is exact. The rate is big-endian: 2C 65 00 01 C2 00 stores 115200.
void CTelnetCodec::EndSub() {
    constexpr std::size_t kRateAnswerBytes = 6;  // option, command, four bytes of rate
    if (m_bSubTooLong || m_sub.size() != kRateAnswerBytes || m_sub[0] != kComPort ||
        m_sub[1] != kServerAnswer + kSetBaudRate) {
        return;  // notifications and other answers change nothing here
    }
    m_answeredRate = (std::uint32_t{m_sub[2]} << 24) | (std::uint32_t{m_sub[3]} << 16) |
                     (std::uint32_t{m_sub[4]} << 8) | std::uint32_t{m_sub[5]};
}

// Until BINARY is agreed for this end's side, CR goes out as CR NUL, even while the offer is still
// unanswered. Finished telnet commands must not pass through here, as their IAC bytes would be
// doubled.
void CTelnetCodec::Encode(const std::uint8_t* p, std::size_t n,
                          std::vector<std::uint8_t>* pOut) const {
    const bool bBinary = LocalBinary();
    for (std::size_t i = 0; i < n; ++i) {
        pOut->push_back(p[i]);
        if (p[i] == kIac) {
            pOut->push_back(kIac);
        } else if (p[i] == kCr && !bBinary) {
            pOut->push_back(kNul);
        }
    }
}

// Returns a complete command, ready to send. Only the value is escaped: a 0xFF in it would
// otherwise be read as the start of the closing IAC SE.
std::vector<std::uint8_t> CTelnetCodec::ComPortRequest(std::uint8_t command,
                                                       const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out{kIac, kSb, kComPort, command};
    for (const std::uint8_t b : value) {
        out.push_back(b);
        if (b == kIac) {
            out.push_back(kIac);
        }
    }
    out.insert(out.end(), {kIac, kSe});
    return out;
}

// Joins five separate requests, the rate first as four big-endian bytes: 9600 becomes 00 00 25 80.
// The result is 38 bytes long, plus one for each 0xFF byte in the rate.
std::vector<std::uint8_t> CTelnetCodec::LineSettingsRequest(std::uint32_t rate) {
    std::vector<std::uint8_t> out = ComPortRequest(
        kSetBaudRate, {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                       static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    for (const auto& [command, value] : {std::pair<std::uint8_t, std::uint8_t>{kSetDataSize, 8},
                                         {kSetParity, kParityNone},
                                         {kSetStopSize, kOneStopBit},
                                         {kSetControl, kNoFlowControl}}) {
        const std::vector<std::uint8_t> request = ComPortRequest(command, {value});
        out.insert(out.end(), request.begin(), request.end());
    }
    return out;
}
