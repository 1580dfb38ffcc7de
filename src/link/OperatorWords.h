#pragma once

// The texts the operator reads about the link. The controller's calls and messages travel over
// the XMPP account of link.ini, so no text may send the operator to another chat or call program;
// the robot's own message keys ("%SkypeIMName:" and the like) are wire data and stay as they are.
//
// Each text the code shows is a named constant; `table` pairs every changed text with the one it
// replaces, for operators (and the README) who know the older wording.
namespace OperatorWords {

// The add-robot dialog and the robot list.
inline constexpr char robotAddressLabel[] = "VelmoraBot XMPP address";
inline constexpr char robotAddressPrompt[] = "Bot's XMPP address";
inline constexpr char robotAddressBadCharacters[] =
    "The location and the XMPP address may not contain a comma or a line break.";
inline constexpr char robotAddressInfo[] = "XMPP address  : ";

// Signing in.
inline constexpr char connectingToServer[] = "Connecting to the XMPP server";
// Followed by the server tried now ("HOST:PORT"), one of the cluster's nodes in turn.
inline constexpr char connectingToServerAt[] = "Connecting to the XMPP server at ";
// A call that would carry the robot's picture and sound in clear is declined.
inline constexpr char callNotEncrypted[] = "The robot's call is not encrypted";
// After the call window's title, for a plain call taken under media_encryption = optional.
inline constexpr char callTitleNotEncrypted[] = "(not encrypted)";
inline constexpr char waitingForServer[] = "Waiting for the XMPP server";
inline constexpr char noAccount[] = "link.ini is missing or names no XMPP account.\r\n"
                                    "Add the controller's XMPP account (jid and password) to link.ini and try again.";
inline constexpr char linkErrorTitle[] = "Link Error";
inline constexpr char linkNotCreated[] = "The XMPP link could not be created.\r\nCheck link.ini and try again.";
inline constexpr char linkNotCreatedLog[] = "Link Create Error";
inline constexpr char notLoggedIn[] = "Not logged in to the XMPP server.\r\n"
                                      "1) Check the server and the account (jid, password) in link.ini \r\n"
                                      "2) Return to this window and press OK ";
inline constexpr char serverTimeout[] = "VelmoraBot Controller Application could not reach the XMPP server.\r\n"
                                        "1) Check that the server named in link.ini is running and reachable\r\n"
                                        "2) Return to this window and press OK to continue with Sign In";
inline constexpr char serverUnreachableExit[] = "VelmoraBot could not reach the XMPP server.\r\nExiting Application";
inline constexpr char streamNotCreated[] = "Unable to create the robot's message stream. Restart the controller";
inline constexpr char streamNotCreatedLog[] = "Message stream cannot be created";
inline constexpr char accessRefused[] = "The XMPP server refused the account of link.ini.\r\n"
                                        "Check its jid and password and try again.";
inline constexpr char serverLost[] = "The connection to the XMPP server was lost";
inline constexpr char streamCreateErrorLog[] = "Message stream create error";
inline constexpr char streamConnectingErrorLog[] = "Error in connecting the robot's message stream";

// During a call.
inline constexpr char resumeCall[] = "Resume the call with VelmoraBot to enable the controller.";

// The security dialog: what the robot does when it notices something.
inline constexpr char sendIM[] = "   Send IM";
inline constexpr char startCall[] = "   Start call";
inline constexpr char callUser[] = "Select User for Call ";
inline constexpr char imNameImportedLog[] = "IM name from import settings ";

struct Mapping
{
    const char* original;
    const char* ours;
};

inline constexpr Mapping table[] = {
    {"VelmoraBot Skype Name", robotAddressLabel},
    {"Bot's Skype Name", robotAddressPrompt},
    {"The location and the Skype name may not contain a comma or a line break.", robotAddressBadCharacters},
    {"Skype Name    : ", robotAddressInfo},
    {"Connecting to Skype", connectingToServer},
    {"Waiting for Skype", waitingForServer},
    {"Skype is not running.\r\nStart Skype and try again.", noAccount},
    {"Skype Error", linkErrorTitle},
    {"The link to Skype could not be created.\r\nCheck the link settings and try again.", linkNotCreated},
    {"Skype Create Error", linkNotCreatedLog},
    {"User not logged in.\r\n1) Sign in to Skype first \r\n2) Return to this window and press OK ", notLoggedIn},
    {"VelmoraBot Controller Application could not attach to Skype.\r\n1) Switch to Skype Window and click on "
     "'Allow Access'\r\n2) Return to this window and press OK to continue with Sign In",
     serverTimeout},
    {"VelmoraBot could not attach to Skype.\r\nExiting Application", serverUnreachableExit},
    {"Unable to create Skype stream. Restart the controller", streamNotCreated},
    {"Skype Stream cannot be created", streamNotCreatedLog},
    {"Deny Access selected by user\r\nGrant VelmoraBot access from Skype Window\r\nSkype -> Tools -> Options -> "
     "Advanced Settings -> Manage other programs access' to use Skype",
     accessRefused},
    {"Skype attachment status unknown", serverLost},
    {"Skype Stream create error", streamCreateErrorLog},
    {"Error in Skype application connecting", streamConnectingErrorLog},
    {"Resume Skype call with VelmoraBot to enable controller.", resumeCall},
    {"   Send Skype IM", sendIM},
    {"   Initiate Skype Session", startCall},
    {"Select User for Skype Call ", callUser},
    {"SkypeName from import settings ", imNameImportedLog},
};

} // namespace OperatorWords
