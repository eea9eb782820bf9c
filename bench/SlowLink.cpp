/*
 * Puts a proxy X display in front of a real one, holds each direction's bytes back by half a round
 * trip, and works out from the recorded traffic where a client stood still for an answer. The
 * constructor claims a display number and starts one thread, which accepts clients, queues what it
 * reads and writes it when due. A Wire per connection names requests and messages from copies of
 * the same bytes, so parsing never alters what is passed on. The logs are the state shared with
 * callers and are guarded by the mutex. FindWaits and RequestsForwardedBy then work on a copy
 * taken by Logs().
 */
#include "SlowLink.h"

#include "windowing/xcb/ProtocolNames.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace bench {
namespace {

// ---- names of the protocol's numbers ----------------------------------------------------------

// clang-format off

const char* const kCoreEvents[36] = {
    nullptr, nullptr, "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease", "MotionNotify", "EnterNotify",
    "LeaveNotify", "FocusIn", "FocusOut", "KeymapNotify", "Expose", "GraphicsExpose", "NoExpose",
    "VisibilityNotify", "CreateNotify", "DestroyNotify", "UnmapNotify", "MapNotify", "MapRequest",
    "ReparentNotify", "ConfigureNotify", "ConfigureRequest", "GravityNotify", "ResizeRequest",
    "CirculateNotify", "CirculateRequest", "PropertyNotify", "SelectionClear", "SelectionRequest",
    "SelectionNotify", "ColormapNotify", "ClientMessage", "MappingNotify", "GenericEvent"};

// Indexed by the core error code. ServerUnit looks here for codes below 18 and turns to ErrorName
// for the higher ones, which belong to extensions.
const char* const kCoreErrors[18] = {
    nullptr,    "BadRequest", "BadValue",    "BadWindow", "BadPixmap",   "BadAtom",
    "BadCursor", "BadFont",   "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
    "BadColor",  "BadGC",     "BadIDChoice", "BadName",   "BadLength",   "BadImplementation"};

// The atoms every server has, by number.
const char* const kPredefinedAtoms[69] = {
    nullptr, "PRIMARY", "SECONDARY", "ARC", "ATOM", "BITMAP", "CARDINAL", "COLORMAP", "CURSOR",
    "CUT_BUFFER0", "CUT_BUFFER1", "CUT_BUFFER2", "CUT_BUFFER3", "CUT_BUFFER4", "CUT_BUFFER5", "CUT_BUFFER6",
    "CUT_BUFFER7", "DRAWABLE", "FONT", "INTEGER", "PIXMAP", "POINT", "RECTANGLE", "RESOURCE_MANAGER",
    "RGB_COLOR_MAP", "RGB_BEST_MAP", "RGB_BLUE_MAP", "RGB_DEFAULT_MAP", "RGB_GRAY_MAP", "RGB_GREEN_MAP",
    "RGB_RED_MAP", "STRING", "VISUALID", "WINDOW", "WM_COMMAND", "WM_HINTS", "WM_CLIENT_MACHINE",
    "WM_ICON_NAME", "WM_ICON_SIZE", "WM_NAME", "WM_NORMAL_HINTS", "WM_SIZE_HINTS", "WM_ZOOM_HINTS",
    "MIN_SPACE", "NORM_SPACE", "MAX_SPACE", "END_SPACE", "SUPERSCRIPT_X", "SUPERSCRIPT_Y", "SUBSCRIPT_X",
    "SUBSCRIPT_Y", "UNDERLINE_POSITION", "UNDERLINE_THICKNESS", "STRIKEOUT_ASCENT", "STRIKEOUT_DESCENT",
    "ITALIC_ANGLE", "X_HEIGHT", "QUAD_WIDTH", "WEIGHT", "POINT_SIZE", "RESOLUTION", "COPYRIGHT", "NOTICE",
    "FONT_NAME", "FAMILY_NAME", "FULL_NAME", "CAP_HEIGHT", "WM_CLASS", "WM_TRANSIENT_FOR"};

// Minor opcodes of the extensions that programs of this kind talk to at start-up.
const std::map<std::string, std::map<int, std::string>> kMinorNames = {
    {"RANDR",
     {{0, "QueryVersion"}, {1, "OldGetScreenInfo"}, {2, "SetScreenConfig"}, {3, "OldScreenChangeSelectInput"},
      {4, "SelectInput"}, {5, "GetScreenInfo"}, {6, "GetScreenSizeRange"}, {7, "SetScreenSize"},
      {8, "GetScreenResources"}, {9, "GetOutputInfo"}, {10, "ListOutputProperties"}, {11, "QueryOutputProperty"},
      {12, "ConfigureOutputProperty"}, {13, "ChangeOutputProperty"}, {14, "DeleteOutputProperty"},
      {15, "GetOutputProperty"}, {16, "CreateMode"}, {17, "DestroyMode"}, {18, "AddOutputMode"},
      {19, "DeleteOutputMode"}, {20, "GetCrtcInfo"}, {21, "SetCrtcConfig"}, {22, "GetCrtcGammaSize"},
      {23, "GetCrtcGamma"}, {24, "SetCrtcGamma"}, {25, "GetScreenResourcesCurrent"}, {26, "SetCrtcTransform"},
      {27, "GetCrtcTransform"}, {28, "GetPanning"}, {29, "SetPanning"}, {30, "SetOutputPrimary"},
      {31, "GetOutputPrimary"}, {32, "GetProviders"}, {33, "GetProviderInfo"}, {34, "SetProviderOffloadSink"},
      {35, "SetProviderOutputSource"}, {36, "ListProviderProperties"}, {37, "QueryProviderProperty"},
      {38, "ConfigureProviderProperty"}, {39, "ChangeProviderProperty"}, {40, "DeleteProviderProperty"},
      {41, "GetProviderProperty"}, {42, "GetMonitors"}, {43, "SetMonitor"}, {44, "DeleteMonitor"},
      {45, "CreateLease"}, {46, "FreeLease"}}},
    {"XFIXES",
     {{0, "QueryVersion"}, {1, "ChangeSaveSet"}, {2, "SelectSelectionInput"}, {3, "SelectCursorInput"},
      {4, "GetCursorImage"}, {5, "CreateRegion"}, {6, "CreateRegionFromBitmap"}, {7, "CreateRegionFromWindow"},
      {8, "CreateRegionFromGC"}, {9, "CreateRegionFromPicture"}, {10, "DestroyRegion"}, {11, "SetRegion"},
      {12, "CopyRegion"}, {13, "UnionRegion"}, {14, "IntersectRegion"}, {15, "SubtractRegion"},
      {16, "InvertRegion"}, {17, "TranslateRegion"}, {18, "RegionExtents"}, {19, "FetchRegion"},
      {20, "SetGCClipRegion"}, {21, "SetWindowShapeRegion"}, {22, "SetPictureClipRegion"}, {23, "SetCursorName"},
      {24, "GetCursorName"}, {25, "GetCursorImageAndName"}, {26, "ChangeCursor"}, {27, "ChangeCursorByName"},
      {28, "ExpandRegion"}, {29, "HideCursor"}, {30, "ShowCursor"}, {31, "CreatePointerBarrier"},
      {32, "DestroyPointerBarrier"}, {33, "SetClientDisconnectMode"}, {34, "GetClientDisconnectMode"}}},
    {"XKEYBOARD",
     {{0, "UseExtension"}, {1, "SelectEvents"}, {3, "Bell"}, {4, "GetState"}, {5, "LatchLockState"},
      {6, "GetControls"}, {7, "SetControls"}, {8, "GetMap"}, {9, "SetMap"}, {10, "GetCompatMap"},
      {11, "SetCompatMap"}, {12, "GetIndicatorState"}, {13, "GetIndicatorMap"}, {14, "SetIndicatorMap"},
      {15, "GetNamedIndicator"}, {16, "SetNamedIndicator"}, {17, "GetNames"}, {18, "SetNames"}, {19, "GetGeometry"},
      {20, "SetGeometry"}, {21, "PerClientFlags"}, {22, "ListComponents"}, {23, "GetKbdByName"},
      {24, "GetDeviceInfo"}, {25, "SetDeviceInfo"}, {101, "SetDebuggingFlags"}}},
    {"RENDER",
     {{0, "QueryVersion"}, {1, "QueryPictFormats"}, {2, "QueryPictIndexValues"}, {3, "QueryDithers"},
      {4, "CreatePicture"}, {5, "ChangePicture"}, {6, "SetPictureClipRectangles"}, {7, "FreePicture"},
      {8, "Composite"}, {9, "Scale"}, {10, "Trapezoids"}, {11, "Triangles"}, {12, "TriStrip"}, {13, "TriFan"},
      {14, "ColorTrapezoids"}, {15, "ColorTriangles"}, {17, "CreateGlyphSet"}, {18, "ReferenceGlyphSet"},
      {19, "FreeGlyphSet"}, {20, "AddGlyphs"}, {21, "AddGlyphsFromPicture"}, {22, "FreeGlyphs"},
      {23, "CompositeGlyphs8"}, {24, "CompositeGlyphs16"}, {25, "CompositeGlyphs32"}, {26, "FillRectangles"},
      {27, "CreateCursor"}, {28, "SetPictureTransform"}, {29, "QueryFilters"}, {30, "SetPictureFilter"},
      {31, "CreateAnimCursor"}, {32, "AddTraps"}, {33, "CreateSolidFill"}, {34, "CreateLinearGradient"},
      {35, "CreateRadialGradient"}, {36, "CreateConicalGradient"}}},
    {"SHAPE",
     {{0, "QueryVersion"}, {1, "Rectangles"}, {2, "Mask"}, {3, "Combine"}, {4, "Offset"}, {5, "QueryExtents"},
      {6, "SelectInput"}, {7, "InputSelected"}, {8, "GetRectangles"}}},
    {"MIT-SHM",
     {{0, "QueryVersion"}, {1, "Attach"}, {2, "Detach"}, {3, "PutImage"}, {4, "GetImage"}, {5, "CreatePixmap"},
      {6, "AttachFd"}, {7, "CreateSegment"}}},
    {"XC-MISC", {{0, "GetVersion"}, {1, "GetXIDRange"}, {2, "GetXIDList"}, }},
    {"BIG-REQUESTS", {{0, "Enable"}}},
    {"Generic Event Extension", {{0, "QueryVersion"}}},
    {"XINERAMA",
     {{0, "QueryVersion"}, {1, "GetState"}, {2, "GetScreenCount"}, {3, "GetScreenSize"}, {4, "IsActive"},
      {5, "QueryScreens"}}},
    {"XFree86-Bigfont", {{0, "QueryVersion"}, {1, "QueryFont"}}},
    {"XInputExtension",
     {{1, "GetExtensionVersion"}, {2, "ListInputDevices"}, {46, "XISelectEvents"}, {47, "XIQueryVersion"},
      {48, "XIQueryDevice"}}},
};

// clang-format on

constexpr std::size_t kPeekBytes = 264;  // enough of a request or message to name what it is about
// The most one read() takes, and so the largest chunk in the log: a request longer than this is
// spread over several chunks.
constexpr std::size_t kReadBytes = 65536;

// Rounds up to the protocol's four-byte units: 5 becomes 8, while 0 and 8 stay as they are.
std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// ---- the protocol, one connection -----------------------------------------------------------

// Splits both byte streams into whole requests and messages, whatever the chunks. A unit is kept
// only as far as kPeekBytes; the rest of it is skipped as it passes.
class Wire {
public:
    // Keeps a reference, so the log must stay at its address for as long as the Wire lives; State
    // holds each log through a unique_ptr for that reason.
    explicit Wire(ConnectionLog& log) : log_(log) {}

    // Returns how many requests were completed by these bytes.
    int FromClient(const unsigned char* data, std::size_t size) {
        // ClientUnit raises this through the reference. A request counts in the chunk that
        // completes its peeked head: one of 1000 bytes counts once 264 of them are in, and the
        // other 736 are only skipped, perhaps in later chunks.
        int completed = 0;
        Split(
            client_, data, size, [this](const std::string& head) { return ClientWants(head); },
            [this, &completed](const std::string& head) { return ClientUnit(head, completed); });
        return completed;
    }

    std::vector<XMessage> FromServer(const unsigned char* data, std::size_t size) {
        // Gathers the messages whose heads these bytes complete, in wire order. A chunk that ends
        // inside a head yields nothing for it; the part already seen waits in server_ for the next
        // call.
        std::vector<XMessage> messages;
        Split(
            server_, data, size, [this](const std::string& head) { return ServerWants(head); },
            [this, &messages](const std::string& head) { return ServerUnit(head, messages); });
        return messages;
    }

private:
    // Where one direction stands between calls. While skip is above zero head is empty, because
    // Split clears the head at the moment it sets the skip.
    struct Stream {
        std::string head;
        std::size_t skip = 0;
    };

    // wants(head): how many bytes head must hold before the unit can be handled; unit(head): the
    // unit's full length. Zero from either means the stream makes no sense: parsing stops.
    template <typename Wants, typename Unit>
    void Split(Stream& s, const unsigned char* data, std::size_t size, Wants wants, Unit unit) {
        // parseFailed belongs to the connection, so nonsense in one direction stops the parsing of
        // both. The chunks are still forwarded and logged, only without further names.
        while (size > 0 && !log_.parseFailed) {
            if (s.skip > 0) {
                const std::size_t take = std::min(s.skip, size);
                s.skip -= take;
                data += take;
                size -= take;
                continue;
            }
            // Asked again on each pass, since the answer grows with the head: a client request
            // wants 4 bytes first, then its full length or 264, whichever is less.
            const std::size_t want = wants(s.head);
            if (want == 0) {
                log_.parseFailed = true;
                return;
            }
            if (s.head.size() < want) {
                const std::size_t take = std::min(want - s.head.size(), size);
                s.head.append(reinterpret_cast<const char*>(data), take);
                data += take;
                size -= take;
                // The chunk ran out inside the head. What was gathered stays in s.head, and the
                // next call goes on from there.
                if (s.head.size() < want) return;
                // The bytes just added may reveal that more are needed, as when the length field
                // of a request has only now arrived. Going round again collects them before unit()
                // reads fields that are not there yet.
                if (wants(s.head) > s.head.size()) continue;
            }
            const std::size_t total = unit(s.head);
            // A unit cannot be shorter than the head already taken from it. Without this check the
            // subtraction below would wrap round to a huge skip.
            if (total < s.head.size()) {
                log_.parseFailed = true;
                return;
            }
            s.skip = total - s.head.size();
            s.head.clear();
        }
    }

    // Both directions use the byte order the client chose in its first byte. That works for the
    // server's stream too, as a server speaks only after the client's setup request.
    std::uint32_t U16(const std::string& b, std::size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
        return bigEndian_ ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    std::uint32_t U32(const std::string& b, std::size_t at) const {
        return bigEndian_ ? (U16(b, at) << 16 | U16(b, at + 2)) : (U16(b, at + 2) << 16 | U16(b, at));
    }
    // Goes through unsigned char so that opcodes and event codes of 128 and more do not turn
    // negative where char is signed.
    static int Byte(const std::string& b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
    // A counted string inside the peeked head, cut where the peek ends.
    static std::string Text(const std::string& b, std::size_t at, std::size_t length) {
        // The counted length may reach past the 264 bytes kept, so the text is cut to what the
        // head holds; a start beyond the head gives an empty string.
        if (at >= b.size()) return {};
        return b.substr(at, std::min(length, b.size() - at));
    }

    std::size_t ClientWants(const std::string& head) const {
        // The fixed part of the connection setup request, which has the byte order and the lengths
        // of the authorization name and data.
        if (!clientSetupDone_) return 12;
        if (head.size() < 4) return 4;
        // The length field counts four-byte units and includes the header. InternAtom with a
        // 16-character name has 6 there: 8 bytes of fields and 16 of name, 24 in all.
        std::size_t total = 4 * std::size_t{U16(head, 2)};
        if (total == 0) {  // BIG-REQUESTS: the length follows in the next four bytes
            if (head.size() < 8) return 8;
            total = 4 * std::size_t{U32(head, 4)};
            // An extended request has at least the 8 bytes just read. A smaller length returns
            // zero, which Split takes as a stream that makes no sense.
            if (total < 8) return 0;
        }
        return std::min(total, kPeekBytes);
    }

    std::size_t ClientUnit(const std::string& head, int& completed) {
        if (!clientSetupDone_) {
            bigEndian_ = head[0] == 'B';
            clientSetupDone_ = true;
            // The authorization name and data follow, each padded to four bytes. With an 18-byte
            // name and 16 bytes of data the unit is 12 + 20 + 16 = 48 bytes. It is no request and
            // takes no sequence number.
            return 12 + Pad4(U16(head, 6)) + Pad4(U16(head, 8));
        }
        const bool big = U16(head, 2) == 0;
        const std::size_t total = big ? 4 * std::size_t{U32(head, 4)} : 4 * std::size_t{U16(head, 2)};
        XRequest r;
        // The wire does not carry a request's number; both sides count from 1 after the setup. As
        // every request is logged in this order, request n is log_.requests[n - 1], which
        // ServerUnit and FindWaits rely on.
        r.seq = ++seq_;
        r.major = Byte(head, 0);
        // Only extension requests, major 128 and up, have a minor opcode in the second byte. Core
        // requests use that byte for data of their own.
        r.minor = r.major >= 128 ? Byte(head, 1) : 0;
        r.name = RequestName(r.major, r.minor);
        // The extended length pushes all later fields 4 bytes on, so the offsets in RequestDetail
        // would read the wrong bytes of such a request.
        if (!big) r.detail = RequestDetail(head, r.major);
        log_.requests.push_back(std::move(r));
        ++completed;
        return total;
    }

    std::string RequestName(int major, int minor) const {
        if (major < 128) {
            const char* name = platform::windowing::kCoreRequestNames[major];
            return name != nullptr ? name : "core " + std::to_string(major);
        }
        // An extension's opcode is assigned by the server, so its name is known only after Learn
        // has seen the QueryExtension reply on this same connection. Until then the number stands
        // in for it.
        const auto ext = extensions_.find(major);
        const std::string extension = ext != extensions_.end() ? ext->second : "extension " + std::to_string(major);
        if (const auto names = kMinorNames.find(extension); names != kMinorNames.end())
            if (const auto name = names->second.find(minor); name != names->second.end())
                return extension + " " + name->second;
        return extension + " minor " + std::to_string(minor);
    }

    // Picks out the one argument that tells similar requests apart: a name carried in the request
    // itself, or the property's atom. Learn also takes its names from this text, so a change to
    // the InternAtom or QueryExtension case alters how later traffic is named.
    std::string RequestDetail(const std::string& head, int major) const {
        switch (major) {
            case 16:  // InternAtom
            case 98:  // QueryExtension
                return Text(head, 8, U16(head, 4));
            case 18:  // ChangeProperty
            case 19:  // DeleteProperty
            case 20:  // GetProperty
                return head.size() >= 12 ? AtomName(U32(head, 8)) : std::string();
            case 45:  // OpenFont
            case 85:  // AllocNamedColor
            case 92:  // LookupColor
                return Text(head, 12, U16(head, 8));
            case 49:  // ListFonts
            case 50:  // ListFontsWithInfo
                return Text(head, 8, U16(head, 6));
            default:
                return {};
        }
    }

    std::string AtomName(std::uint32_t atom) const {
        // Atoms from 69 on are handed out by the server while it runs, so their names come from
        // the InternAtom replies seen here. Any other is shown by its number.
        if (atom < 69 && kPredefinedAtoms[atom]) return kPredefinedAtoms[atom];
        const auto known = atoms_.find(atom);
        return known != atoms_.end() ? known->second : "atom " + std::to_string(atom);
    }

    // The setup answer has its length within the first 8 bytes. Every later message is at least 32
    // bytes long, and any excess is skipped without being kept.
    std::size_t ServerWants(const std::string&) const { return serverSetupDone_ ? 32 : 8; }

    std::size_t ServerUnit(const std::string& head, std::vector<XMessage>& messages) {
        if (!serverSetupDone_) {
            serverSetupDone_ = true;
            messages.push_back(XMessage{XMessage::Setup, 0, "connection setup", {}});
            // The setup answer's length field counts the four-byte units after the first 8 bytes.
            return 8 + 4 * std::size_t{U16(head, 6)};
        }
        const int code = Byte(head, 0);
        // With 65540 requests sent and 65534 in the message, the difference is 6, so the message
        // is about request 65534. With 4 in the message the difference is 0, and it is about
        // request 65540 itself.
        const std::uint32_t seq = FullSeq(U16(head, 2));
        // Null when the number matches no logged request, for instance 0, which an event carries
        // before the client's first request. The pointer is good only within this call, since a
        // later push_back into the log may move the requests.
        const XRequest* request = seq >= 1 && seq <= log_.requests.size() ? &log_.requests[seq - 1] : nullptr;
        if (code == 0) {
            const int error = Byte(head, 1);
            std::string name = error < 18 ? kCoreErrors[error] : ErrorName(error);
            messages.push_back(XMessage{XMessage::Error, seq, name + " to " + (request ? request->name : "?"),
                                        request ? request->detail : std::string()});
            return 32;
        }
        if (code == 1) {
            // Must see the reply while its request is at hand: the reply has only numbers, and the
            // name they stand for was in the request.
            if (request) Learn(*request, head);
            messages.push_back(XMessage{XMessage::Reply, seq, request ? request->name : "?",
                                        request ? request->detail : std::string()});
            // Replies may go on past 32 bytes; the field at offset 4 counts the extra four-byte
            // units. Errors have no such field and are exactly 32 bytes.
            return 32 + 4 * std::size_t{U32(head, 4)};
        }
        // The top bit marks an event that another client sent with SendEvent. It is masked off to
        // find the type and shown as a suffix further down.
        const int type = code & 0x7f;
        std::string name = type < 36 ? kCoreEvents[type] : EventName(type);
        std::size_t total = 32;
        // Type 35 is the generic event: byte 1 is the extension's major opcode, the field at
        // offset 8 its own event type, and it alone among events can be longer than 32 bytes.
        // Leaving out that extra length would make Split read the rest as new messages.
        if (type == 35) {
            const auto ext = extensions_.find(Byte(head, 1));
            name = (ext != extensions_.end() ? ext->second : "extension " + std::to_string(Byte(head, 1))) + " event " +
                   std::to_string(U16(head, 8));
            total += 4 * std::size_t{U32(head, 4)};
        }
        if (code & 0x80) name += " (sent)";
        // KeymapNotify, type 11, has no sequence number; those bytes are part of its key map, so 0
        // is recorded instead.
        messages.push_back(XMessage{XMessage::Event, type == 11 ? 0 : seq, name, {}});
        return total;
    }

    // What later requests and messages are named by: extensions' opcodes and interned atoms.
    void Learn(const XRequest& request, const std::string& reply) {
        // A QueryExtension reply has a presence flag at 8, the major opcode at 9, and the first
        // event and first error code at 10 and 11. A base of 0 means the extension has none and
        // must not enter the maps, where it would claim the codes of others.
        if (request.major == 98 && Byte(reply, 8) != 0) {
            extensions_[Byte(reply, 9)] = request.detail;
            if (Byte(reply, 10) != 0) eventBases_[Byte(reply, 10)] = request.detail;
            if (Byte(reply, 11) != 0) errorBases_[Byte(reply, 11)] = request.detail;
        } else if (request.major == 16) {
            atoms_[U32(reply, 8)] = request.detail;
        }
    }

    static std::string Based(const std::map<int, std::string>& bases, int code, const char* what) {
        // Finds the nearest base at or below the code. With bases 80 and 90, code 92 is given to
        // the extension at 90 as +2, and code 70, below both, gets only its number.
        auto it = bases.upper_bound(code);
        if (it == bases.begin()) return what + std::string(" ") + std::to_string(code);
        --it;
        return it->second + " " + what + " +" + std::to_string(code - it->first);
    }
    std::string EventName(int type) const { return Based(eventBases_, type, "event"); }
    std::string ErrorName(int code) const { return Based(errorBases_, code, "error"); }

    // The wire carries the low 16 bits; the message is about the latest request with them.
    std::uint32_t FullSeq(std::uint32_t low) const { return seq_ - ((seq_ - low) & 0xffffu); }

    ConnectionLog& log_;
    Stream client_;
    Stream server_;
    bool bigEndian_ = false;
    bool clientSetupDone_ = false;
    bool serverSetupDone_ = false;
    // Requests seen so far, which is also the number of the latest one. It is 32 bits wide so that
    // FullSeq can restore the upper half missing from the wire.
    std::uint32_t seq_ = 0;
    std::map<int, std::string> extensions_;
    std::map<int, std::string> eventBases_;
    std::map<int, std::string> errorBases_;
    std::map<std::uint32_t, std::string> atoms_;
};

// ---- sockets --------------------------------------------------------------------------------

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Builds a socket address for a file path or for the Linux abstract namespace, and sets the length
// bind() and connect() need with it.
sockaddr_un UnixAddress(const std::string& path, bool abstract, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    std::memcpy(address.sun_path + at, path.data(), std::min(path.size(), sizeof address.sun_path - at - 1));
    // In the abstract namespace every byte within the length is part of the name, so it stops
    // right after the last character; one zero more would be another name. A file path counts its
    // terminating zero instead.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return address;
}

// Returns -1 when the address cannot be had, because Claim takes that as a reason to try the next
// number. The socket does not block, so that Accept can take clients until none is left.
int Listen(const std::string& path, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) Fail("socket");
    socklen_t length = 0;
    const sockaddr_un address = UnixAddress(path, abstract, length);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    socklen_t length = 0;
    const sockaddr_un address = UnixAddress(path, false, length);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        Fail("connect to " + path);
    }
    // Made non-blocking only after the connection stands, so connect() itself needs no polling,
    // while the one thread that serves all connections is never held up by a read or write.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A lock file names its owner's pid, as X servers write it; one whose owner has died without
// removing it (a tool ended by exit() in an X error handler) is taken over.
bool HeldByTheDead(const std::string& lock) {
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable lock counts as not stale; the exclusive open in Claim then decides
    // whether the number is free.
    if (fd < 0) return false;
    char text[16] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    // The signal 0 only asks whether the process exists. ESRCH is the one answer that proves it
    // gone, as a live process of another user gives EPERM. The test for a positive pid matters
    // because kill() takes 0 and negative numbers as process groups.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

// ---- the proxy ------------------------------------------------------------------------------

struct SlowLink::State {
    // Bytes on their way, due at the other side at `due`.
    struct Held {
        // The time of reading plus oneWay. As that delay is the same for all, a queue is in order
        // of due times and only its front needs looking at.
        LinkClock::time_point due;
        std::string bytes;
        std::size_t written = 0;
        std::size_t chunk = 0;  // index into the log's sent or heard
    };
    // One client and the server connection opened for it. Each Done flag means that no more bytes
    // will be taken from that side; what it sent earlier may still be waiting in the queue to the
    // other.
    struct Connection {
        int client = -1;
        int server = -1;
        std::size_t log = 0;
        std::unique_ptr<Wire> wire;
        std::deque<Held> toServer;
        std::deque<Held> toClient;
        bool clientDone = false;
        bool serverDone = false;
    };

    std::chrono::microseconds oneWay{0};
    std::string display;
    std::string serverPath;
    std::string lockPath;
    std::string socketPath;
    std::vector<int> listeners;
    // A pipe whose only use is to end the thread's ppoll() at once when the destructor sets stop.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<ConnectionLog>> logs;  // stable addresses for the Wires
    // Used by the thread alone until it has been joined, so reading it there needs no lock. The
    // logs are different: Logs() copies them from the caller's thread.
    std::vector<Connection> connections;

    // Takes a display number in the way X servers do, by lock file and then sockets. Each failure
    // on the way undoes what was done for that number before going on to the next.
    void Claim() {
        mkdir("/tmp/.X11-unix", 01777);
        // Far above the numbers Xvfb -displayfd hands out first; the lock file keeps servers off it.
        for (int n = 500 + static_cast<int>(getpid() % 200); n < 1000; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (HeldByTheDead(lock)) unlink(lock.c_str());
            // O_EXCL lets exactly one process create the file, which is what claims the number.
            // The search starts at 500 to 699 by process id, 645 for pid 12345, so tools running
            // side by side seldom try the same one.
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd < 0) continue;
            char pid[16];
            std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
            // The pid goes in as ten characters and a newline, 11 bytes, the form HeldByTheDead
            // can read back. A lock not written in full is given up again.
            const bool written = write(fd, pid, 11) == 11;
            close(fd);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            // The abstract name is what clients try first; a number whose name is taken is skipped.
            const int abstract = written ? Listen(path, true) : -1;
            if (abstract < 0) {
                unlink(lock.c_str());
                continue;
            }
            // A socket file left by an owner that has gone would make bind() fail. It may be
            // removed here because the lock and the abstract name for this number are already
            // held.
            unlink(path.c_str());
            const int named = Listen(path, false);
            if (named < 0) {
                close(abstract);
                unlink(lock.c_str());
                continue;
            }
            listeners = {abstract, named};
            lockPath = lock;
            socketPath = path;
            display = ":" + std::to_string(n);
            return;
        }
        throw std::runtime_error("SlowLink: no free display number in 500..999");
    }

    void Accept(int listener) {
        for (;;) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) return;
            Connection c;
            c.client = client;
            // The server is reached before anything is logged, so a client that cannot be served
            // leaves no empty log behind. It sees its connection closed, and the loop goes on to
            // the next.
            try {
                c.server = Connect(serverPath);
            } catch (const std::exception&) {
                close(client);
                continue;
            }
            std::lock_guard lock(mutex);
            // The log is added before the Wire that refers to it. It stays after the connection
            // has ended, so Logs() also reports clients that are gone.
            logs.push_back(std::make_unique<ConnectionLog>());
            c.log = logs.size() - 1;
            c.wire = std::make_unique<Wire>(*logs.back());
            connections.push_back(std::move(c));
        }
    }

    // Reads all that is there; each read() is one chunk, due at the other side oneWay later.
    void ReadFrom(Connection& c, bool fromClient) {
        const int fd = fromClient ? c.client : c.server;
        unsigned char buffer[kReadBytes];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) {
                (fromClient ? c.clientDone : c.serverDone) = true;
                return;
            }
            // One time serves both the log and the due time, so parsing or waiting for the mutex
            // does not lengthen the delay.
            const auto at = LinkClock::now();
            const auto size = static_cast<std::size_t>(got);
            // Covers the parsing as well, because the Wire adds to the same log that Logs() may be
            // copying.
            std::lock_guard lock(mutex);
            ConnectionLog& log = *logs[c.log];
            Held held{at + oneWay, std::string(reinterpret_cast<char*>(buffer), size), 0, 0};
            if (fromClient) {
                // The empty time means not passed on yet, and FindWaits and RequestsForwardedBy
                // test for it. WriteDue fills it in.
                log.sent.push_back(ClientChunk{at, {}, c.wire->FromClient(buffer, size)});
                // An index and not a pointer, since the vector may move its chunks as it grows.
                held.chunk = log.sent.size() - 1;
                c.toServer.push_back(std::move(held));
            } else {
                log.heard.push_back(ServerChunk{at, {}, c.wire->FromServer(buffer, size)});
                held.chunk = log.heard.size() - 1;
                c.toClient.push_back(std::move(held));
            }
        }
    }

    // Writes what is due; a chunk counts as passed on when its last byte is written.
    void WriteDue(Connection& c, bool toServer) {
        auto& queue = toServer ? c.toServer : c.toClient;
        const int fd = toServer ? c.server : c.client;
        while (!queue.empty() && queue.front().due <= LinkClock::now()) {
            Held& h = queue.front();
            // MSG_NOSIGNAL turns a write to a side that has gone into an error here; otherwise
            // SIGPIPE would end the whole tool.
            const ssize_t put = send(fd, h.bytes.data() + h.written, h.bytes.size() - h.written, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (put < 0) {
                // The receiver is gone, so what is held for it has nowhere to go. An empty queue
                // together with the sender's Done flag is just what Run takes as the end of the
                // connection.
                queue.clear();
                (toServer ? c.clientDone : c.serverDone) = true;
                return;
            }
            h.written += static_cast<std::size_t>(put);
            // Only part of the chunk fitted. It stays at the front with its count of written
            // bytes, and the next round goes on from there, which keeps the bytes in order.
            if (h.written < h.bytes.size()) continue;
            const auto at = LinkClock::now();
            {
                std::lock_guard lock(mutex);
                ConnectionLog& log = *logs[c.log];
                if (toServer)
                    log.sent[h.chunk].forwardedAt = at;
                else
                    log.heard[h.chunk].deliveredAt = at;
            }
            queue.pop_front();
        }
    }

    // The thread's loop: wait for traffic or the next due time, accept, read, write, then drop
    // finished connections. The order of these steps matters to the log and to the indices below.
    void Run() {
        while (!stop) {
            // The order is fixed: the wake pipe, the listeners, then client and server of each
            // connection in turn. The code after ppoll() finds its entries by that position alone.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
            for (const int l : listeners) fds.push_back({l, POLLIN, 0});
            const auto now = LinkClock::now();
            auto next = LinkClock::time_point::max();
            // Asks for POLLOUT only when the front chunk is already due. A socket is nearly always
            // writable, so asking earlier would make the loop spin through the whole delay; a
            // chunk not yet due shortens the timeout instead.
            auto watch = [&](int fd, bool reading, const std::deque<Held>& out) {
                short events = reading ? POLLIN : 0;
                if (!out.empty()) {
                    if (out.front().due <= now)
                        events |= POLLOUT;
                    else
                        next = std::min(next, out.front().due);
                }
                fds.push_back({fd, events, 0});
            };
            for (const Connection& c : connections) {
                watch(c.client, !c.clientDone, c.toClient);
                watch(c.server, !c.serverDone, c.toServer);
            }
            // With nothing held the thread still wakes once a second. Otherwise it sleeps until
            // the earliest due time, in nanoseconds, as poll() with its whole milliseconds would
            // blur short delays.
            timespec timeout{1, 0};
            if (next != LinkClock::time_point::max()) {
                const auto left = std::max(std::chrono::nanoseconds(0), next - now);
                timeout = timespec{static_cast<time_t>(left.count() / 1000000000),
                                   static_cast<long>(left.count() % 1000000000)};
            }
            if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) Fail("ppoll");
            if (fds[0].revents) {
                char drained[64];
                while (read(wake[0], drained, sizeof drained) > 0) {
                }
            }
            for (std::size_t i = 0; i < listeners.size(); ++i)
                if (fds[1 + i].revents & POLLIN) Accept(listeners[i]);
            // All reads first, so that what a client sent before a delivery is logged before it.
            const std::size_t base = 1 + listeners.size();
            // Connections accepted a moment ago have no entry in fds yet. They sit at the end of
            // the vector, so the bound leaves them for the next round while the older ones keep
            // their places.
            for (std::size_t i = 0; i < connections.size() && base + 2 * i + 1 < fds.size(); ++i) {
                if (fds[base + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(connections[i], true);
                if (fds[base + 2 * i + 1].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(connections[i], false);
            }
            // Tried for every connection whatever ppoll() reported, because a chunk may have come
            // due during the wait, when only its time was watched. A full socket simply returns
            // EAGAIN.
            for (Connection& c : connections) {
                WriteDue(c, true);
                WriteDue(c, false);
            }
            // A side that has ended closes the connection once what it sent has been passed on.
            std::erase_if(connections, [](Connection& c) {
                const bool over = (c.clientDone && c.toServer.empty()) || (c.serverDone && c.toClient.empty());
                if (over) {
                    close(c.client);
                    close(c.server);
                }
                return over;
            });
        }
    }
};

// Accepts only a local display written as a colon and a number: ":99" leads to the socket
// /tmp/.X11-unix/X99. Throws when the pipe cannot be made or no number is free.
SlowLink::SlowLink(const std::string& serverDisplay, std::chrono::microseconds roundTrip)
    : state_(std::make_unique<State>()) {
    if (serverDisplay.size() < 2 || serverDisplay[0] != ':')
        throw std::invalid_argument("SlowLink: display " + serverDisplay);
    // Half the delay each way: a round trip of 20 ms holds requests for 10 ms and answers for
    // another 10, on top of the time the server itself takes.
    state_->oneWay = roundTrip / 2;
    state_->serverPath = "/tmp/.X11-unix/X" + serverDisplay.substr(1);
    if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe");
    state_->Claim();
    // Started last, when the listeners exist and display is set. The thread gets the address of
    // the State on the heap.
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

// The thread must have ended before anything is closed, since it polls these descriptors and
// changes the list of connections. Chunks still held are dropped.
SlowLink::~SlowLink() {
    state_->stop = true;
    const char byte = 0;
    if (write(state_->wake[1], &byte, 1) < 0) {
    }
    state_->thread.join();
    for (const auto& c : state_->connections) {
        close(c.client);
        close(c.server);
    }
    for (const int l : state_->listeners) close(l);
    close(state_->wake[0]);
    close(state_->wake[1]);
    // The socket file goes before the lock file, so the number is not offered to others while its
    // old socket is still there.
    unlink(state_->socketPath.c_str());
    unlink(state_->lockPath.c_str());
}

const std::string& SlowLink::display() const { return state_->display; }

std::vector<ConnectionLog> SlowLink::Logs() const {
    // Copies whole logs under the lock, so the caller has a consistent picture that later traffic
    // does not change. The cost grows with all that was logged.
    std::lock_guard lock(state_->mutex);
    std::vector<ConnectionLog> copy;
    for (const auto& log : state_->logs) copy.push_back(*log);
    return copy;
}

// ---- reading the log ------------------------------------------------------------------------

namespace {

// "InternAtom x31 (#5-#35)", or with one, "#12 GetProperty RESOURCE_MANAGER"; runs of the same name
// are folded so that batches stay one line.
std::string Summary(const std::vector<const XMessage*>& messages) {
    std::string text;
    for (std::size_t i = 0; i < messages.size();) {
        std::size_t j = i;
        while (j + 1 < messages.size() && messages[j + 1]->name == messages[i]->name) ++j;
        const XMessage& m = *messages[i];
        if (!text.empty()) text += ", ";
        // Events are left unnumbered, as their number only tells which request the server had
        // reached, not what they answer.
        const bool numbered = m.kind == XMessage::Reply || m.kind == XMessage::Error;
        if (j == i) {
            text += (numbered ? "#" + std::to_string(m.seq) + " " : "") + m.name;
            if (!m.detail.empty()) text += " " + m.detail;
        } else {
            // A folded run drops the details of its members and keeps the first and last number,
            // so three replies numbered 5 to 7 read "InternAtom x3 (#5-#7)".
            text += m.name + " x" + std::to_string(j - i + 1);
            if (numbered) text += " (#" + std::to_string(m.seq) + "-#" + std::to_string(messages[j]->seq) + ")";
        }
        i = j + 1;
    }
    return text;
}

}  // namespace

// Looks at each pause between two client chunks and keeps those in which an answer to the earlier
// chunk could have arrived. With 10 ms each way: read at 0, forwarded at 10, answered at 11,
// delivered at 21, next chunk at 22, so a wait of 22 ms. The silence after the last chunk is no
// wait, as nothing shows that the client went on.
std::vector<Wait> FindWaits(const ConnectionLog& log) {
    std::vector<Wait> waits;
    const LinkClock::time_point never{};
    std::size_t heard = 0;
    int completed = 0;
    for (std::size_t i = 0; i + 1 < log.sent.size(); ++i) {
        const ClientChunk& before = log.sent[i];
        const ClientChunk& after = log.sent[i + 1];
        completed += before.requestsCompleted;
        // What had been delivered by the time the client spoke cannot be what it then waited for.
        // Delivery times rise along the log, so this index only moves forward.
        while (heard < log.heard.size() && log.heard[heard].deliveredAt != never &&
               log.heard[heard].deliveredAt <= before.readAt)
            ++heard;
        bool answered = false;
        std::vector<const XMessage*> replies, events;
        for (std::size_t j = heard; j < log.heard.size(); ++j) {
            const ServerChunk& chunk = log.heard[j];
            if (chunk.deliveredAt == never || chunk.deliveredAt >= after.readAt) break;
            // A chunk the server sent before it had these requests does not make the pause a wait,
            // though its messages are still listed. In the example above, one read at 5 and
            // delivered at 15 would not count.
            answered = answered || (before.forwardedAt != never && chunk.readAt >= before.forwardedAt);
            // Everything but events goes with the replies, the connection setup and errors
            // included.
            for (const XMessage& m : chunk.messages) (m.kind == XMessage::Event ? events : replies).push_back(&m);
        }
        if (!answered) continue;
        Wait w;
        w.from = before.readAt;
        w.to = after.readAt;
        w.resumedForwardedAt = after.forwardedAt;
        if (completed > 0) {
            // Requests are logged in sequence, so the running count leads straight to the last one
            // the client had sent before it paused.
            const XRequest& r = log.requests[static_cast<std::size_t>(completed - 1)];
            w.lastRequest = "#" + std::to_string(r.seq) + " " + r.name + (r.detail.empty() ? "" : " " + r.detail);
        } else {
            w.lastRequest = "connection setup";
        }
        w.heard = Summary(replies);
        if (!events.empty()) w.heard += (w.heard.empty() ? "events: " : "; events: ") + Summary(events);
        waits.push_back(std::move(w));
    }
    return waits;
}

// Counts by chunk: its requests are added once the last byte of the chunk has gone to the server,
// and a chunk only partly written adds none.
int RequestsForwardedBy(const ConnectionLog& log, LinkClock::time_point until) {
    int count = 0;
    for (const ClientChunk& c : log.sent)
        if (c.forwardedAt != LinkClock::time_point{} && c.forwardedAt <= until) count += c.requestsCompleted;
    return count;
}

// Runs an Xlib client with known waits through a link of its own and compares what FindWaits
// reports. Returns an empty string when they agree, otherwise a description of the difference.
std::string CheckCountOnKnownClient(const std::string& serverDisplay, std::chrono::milliseconds roundTrip) {
    SlowLink link(serverDisplay, std::chrono::duration_cast<std::chrono::microseconds>(roundTrip));
    Display* client = XOpenDisplay(link.display().c_str());
    if (client == nullptr) return "cannot connect through the link";
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) names.push_back("SLOWLINK_CHECK_" + std::to_string(i));
    // Each call waits for its own reply, so these are three waits. The five names in the batch go
    // out together and make one wait, named after the last of them, SLOWLINK_CHECK_7.
    for (int i = 0; i < 3; ++i) XInternAtom(client, names[static_cast<std::size_t>(i)].c_str(), False);
    std::vector<char*> batch;
    // The batch points into the strings of names, which must therefore not change or grow until
    // XInternAtoms has returned.
    for (int i = 3; i < 8; ++i) batch.push_back(names[static_cast<std::size_t>(i)].data());
    std::vector<Atom> atoms(batch.size());
    XInternAtoms(client, batch.data(), static_cast<int>(batch.size()), False, atoms.data());
    // XSync sends GetInputFocus and waits for the reply, which gives the fifth and last expected
    // wait.
    XSync(client, False);
    // The last pause ends only when the client speaks again.
    XNoOp(client);
    XFlush(client);
    // Gives the link's thread time to read and log the XNoOp. The log is copied before the display
    // is closed, so the traffic of closing is not in it.
    std::this_thread::sleep_for(4 * roundTrip);
    const std::vector<ConnectionLog> logs = link.Logs();
    XCloseDisplay(client);
    if (logs.size() != 1) return std::to_string(logs.size()) + " connections";
    if (logs[0].parseFailed) return "the protocol could not be followed";
    std::vector<std::string> ours;
    for (const Wait& w : FindWaits(logs[0])) {
        const double pauseMs = std::chrono::duration<double, std::milli>(w.to - w.from).count();
        // Holds for all waits, those of opening the display included: request and answer are each
        // held for half the round trip, so a shorter pause means that the times or the pairing are
        // wrong.
        if (pauseMs < static_cast<double>(roundTrip.count()))
            return "a pause of " + std::to_string(pauseMs) + " ms, shorter than the round trip";
        if (w.lastRequest.find("SLOWLINK_CHECK_") != std::string::npos ||
            w.lastRequest.find("GetInputFocus") != std::string::npos)
            ours.push_back(w.lastRequest.substr(w.lastRequest.find(' ') + 1));
    }
    const std::vector<std::string> expected{"InternAtom SLOWLINK_CHECK_0", "InternAtom SLOWLINK_CHECK_1",
                                            "InternAtom SLOWLINK_CHECK_2", "InternAtom SLOWLINK_CHECK_7",
                                            "GetInputFocus"};
    if (ours == expected) return "";
    std::string seen = "the waits of a known client came out as";
    for (const std::string& w : ours) seen += "\n  " + w;
    return seen;
}

}  // namespace bench
