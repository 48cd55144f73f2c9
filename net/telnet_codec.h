#pragma once
// The telnet layer of a network line, without sockets: received bytes go in, data bytes and the
// answers owed to the far end come out; data to send goes in, framed bytes come out. 0xFF is
// doubled out and undoubled in; every option negotiation is answered so that no two ends can
// loop (a request to enter a state already in force is never answered); BINARY is offered both
// ways, and a client may ask for the far serial port's line settings (COM-PORT) and read back
// the server's answer. Nothing of the telnet layer ever reaches the data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace telnet {

inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// COM-PORT commands from the client; the server answers each with the command plus 100.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kServerAnswer = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
inline constexpr std::uint8_t kNoFlowControl = 1;

// Whether the bytes begin as a telnet peer begins a call: IAC, then WILL, WONT, DO or DONT.
bool StartsWithNegotiation(const std::uint8_t* p, std::size_t n);

}  // namespace telnet

class CTelnetCodec {
public:
    // A client of a serial server also offers COM-PORT, to set the far port's line.
    enum class Role { kPeer, kComPortClient };

    explicit CTelnetCodec(Role role = Role::kPeer);

    // The requests that open the conversation: BINARY both ways (and COM-PORT for a client).
    std::vector<std::uint8_t> Start();

    // Takes bytes as they arrive, split anywhere: data goes to *pData, answers to negotiations
    // to *pReplies (to be sent to the far end).
    void Decode(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pData,
                std::vector<std::uint8_t>* pReplies);

    // Frames data for the line: 0xFF doubled, and a CR followed by NUL while this end may not
    // send binary.
    void Encode(const std::uint8_t* p, std::size_t n, std::vector<std::uint8_t>* pOut) const;

    // A COM-PORT request with its value, 0xFF in the value doubled.
    static std::vector<std::uint8_t> ComPortRequest(std::uint8_t command,
                                                    const std::vector<std::uint8_t>& value);
    // The requests that set the far port to the rate, 8 data bits, no parity, one stop bit
    // and no flow control.
    static std::vector<std::uint8_t> LineSettingsRequest(std::uint32_t rate);

    // COM-PORT agreed by the server; refused once it has declined it.
    bool ComPortAgreed() const { return m_local[kComPortSlot] == State::kYes; }
    bool ComPortRefused() const { return m_bComPortRefused; }
    // The rate of the server's latest answer to a rate request.
    std::optional<std::uint32_t> AnsweredRate() const { return m_answeredRate; }
    // Forgets the last answer, before a new request.
    void ForgetAnsweredRate() { m_answeredRate.reset(); }
    // An IAC was followed by a byte that is no telnet command: the far end is not speaking
    // telnet. The IAC and that byte were passed on as data.
    bool SawInvalidSequence() const { return m_bInvalid; }
    bool LocalBinary() const { return m_local[kBinarySlot] == State::kYes; }
    bool RemoteBinary() const { return m_remote[kBinarySlot] == State::kYes; }

private:
    // The per-option state of one side (RFC 1143, without the queue).
    enum class State : std::uint8_t { kNo, kYes, kWantNo, kWantYes };
    enum class Parse : std::uint8_t { kData, kIac, kVerb, kSub, kSubIac };
    static constexpr std::size_t kBinarySlot = 0;
    static constexpr std::size_t kComPortSlot = 1;
    static constexpr std::size_t kSuppressGoAheadSlot = 2;
    static constexpr std::size_t kSlots = 3;
    // The longest subnegotiation kept; a longer one is skipped to its end.
    static constexpr std::size_t kMaxSub = 64;

    // The slot of an option this end knows, or kSlots.
    static std::size_t SlotOf(std::uint8_t option);
    bool AcceptLocal(std::size_t slot) const;
    static bool AcceptRemote(std::size_t slot);

    void DataByte(std::uint8_t b, std::vector<std::uint8_t>* pData);
    void AfterIac(std::uint8_t b, std::vector<std::uint8_t>* pData);
    void Negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>* pReplies);
    // WILL/WONT from the far end: its side of the option.
    void OnRemote(bool bWill, std::uint8_t option, std::vector<std::uint8_t>* pReplies);
    // DO/DONT from the far end: this end's side of the option.
    void OnLocal(bool bDo, std::uint8_t option, std::vector<std::uint8_t>* pReplies);
    void SubByte(std::uint8_t b);
    void EndSub();
    static void Send(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>* pOut);

    Role m_role;
    Parse m_parse = Parse::kData;
    std::uint8_t m_verb = 0;
    bool m_bAfterCr = false;
    State m_local[kSlots]{};
    State m_remote[kSlots]{};
    std::vector<std::uint8_t> m_sub;
    bool m_bSubTooLong = false;
    bool m_bComPortRefused = false;
    bool m_bInvalid = false;
    std::optional<std::uint32_t> m_answeredRate;
};
