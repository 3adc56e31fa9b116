#pragma once
// The backend's error codes: the "code" of every failure body ({"code", "error"}). The
// server answers them and the client and the tests name them from here, so a number has
// one meaning on both sides.
namespace Vantorel::Protocol::ErrorCode {

inline constexpr int MissingBearer = 20001;       // 401: no bearer token
inline constexpr int Malformed = 20002;           // 400: malformed JSON, not an object, a bad or missing field
inline constexpr int SessionInUse = 20004;        // 401: session retired by a refresh
inline constexpr int SessionUnusable = 20006;     // 401: device login on an unusable session
inline constexpr int UserRequired = 20007;        // 401: the operation needs a user and the session has none
inline constexpr int WrongMasterToken = 20008;    // 401
inline constexpr int TooLarge = 20009;            // 413: request too large
inline constexpr int NotFound = 20010;            // 404: no such operation or micro-service (or method)
inline constexpr int MergeRequired = 20015;       // 409: the platform account belongs to another user
inline constexpr int NoMergePending = 20016;      // 409: getMergeDetails without a pending merge
inline constexpr int BadPlatformToken = 20017;    // 401: platform token refused
inline constexpr int PlatformLoginOff = 20018;    // 503: platform login not configured
inline constexpr int SessionExpired = 20020;      // 401: session expired or unknown
inline constexpr int IdempotencyMismatch = 20021; // 422: Idempotency-Key reused with another request
inline constexpr int LevelRefused = 20030;        // 409: level not playable now
inline constexpr int StageRefused = 20031;        // 409: stage not complete or not the next one
inline constexpr int CoinsShort = 20032;          // 409: not enough coins
inline constexpr int UpgradeRefused = 20033;      // 409: upgrade level not the next one, or past the last
inline constexpr int UnknownColor = 20034;        // 404: unknown colour for the track
inline constexpr int ColorOwned = 20035;          // 409: colour already owned
inline constexpr int InvalidCode = 20040;         // 409: code unknown, or claimed by someone else
inline constexpr int RateLimited = 20041;         // 429: too many claims (Retry-After)
inline constexpr int TooManyRequests = 20042;     // 429: too many sessions or reports from one caller (Retry-After)
inline constexpr int NotSupported = 20060;        // 501: Game Center login
inline constexpr int Unavailable = 20098;         // 503: storage unavailable or not answering (try again)
inline constexpr int Internal = 20099;            // 500: internal error

} // namespace Vantorel::Protocol::ErrorCode
