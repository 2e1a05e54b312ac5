/*
 * Supplies the event-analysis message with its construction and with readable names for its event
 * types. Constructing a message builds its element table, after which a sender fills in fields and
 * has them encoded, or a receiver decodes a datagram into it. The name lookup stands apart from
 * that path: it reads a constant table, touches no message fields, and is not used by the
 * event-analysis service when it sends or receives. The two parts therefore share no state and can
 * be changed separately.
 */
#include "framework/services/EventAnalysisMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messages {
namespace {

// Pairs event types with the text shown for them, each text spelled exactly like its enumerator,
// so ResetPasswordRequest reads "ResetPasswordRequest". Entries are matched by enumerator and
// carry no numeric values, so renumbering the enumeration needs no change here. Adding or renaming
// an event type does: nothing in this table makes the compiler notice an enumerator without an
// entry, and a renamed one would keep its old text until the string is changed too. The array is
// constant and private to this source file, so lookups from several threads need no lock.
constexpr Messaging::SEnumText kEventTypeTexts[] = {
    {CEventAnalysisMessage::ClientLogon, "ClientLogon"},
    {CEventAnalysisMessage::ClientLogoff, "ClientLogoff"},
    {CEventAnalysisMessage::ClientRegister, "ClientRegister"},
    {CEventAnalysisMessage::CallEnd, "CallEnd"},
    {CEventAnalysisMessage::NAWUpdate, "NAWUpdate"},
    {CEventAnalysisMessage::NAWRequest, "NAWRequest"},
    {CEventAnalysisMessage::AllPurchasesRequest, "AllPurchasesRequest"},
    {CEventAnalysisMessage::MyCallListPerMonthRequest, "MyCallListPerMonthRequest"},
    {CEventAnalysisMessage::MyRecentCallListRequest, "MyRecentCallListRequest"},
    {CEventAnalysisMessage::ResellerDetailsRequest, "ResellerDetailsRequest"},
    {CEventAnalysisMessage::GetAllVouchersRequest, "GetAllVouchersRequest"},
    {CEventAnalysisMessage::AutoRechargeSettingsRequest, "AutoRechargeSettingsRequest"},
    {CEventAnalysisMessage::ChamberOfCommerceNrAndVatNrRequest, "ChamberOfCommerceNrAndVatNrRequest"},
    {CEventAnalysisMessage::GeoShortCutsRequest, "GeoShortCutsRequest"},
    {CEventAnalysisMessage::GeoShortCutInsertRequest, "GeoShortCutInsertRequest"},
    {CEventAnalysisMessage::GeoShortCutDeleteRequest, "GeoShortCutDeleteRequest"},
    {CEventAnalysisMessage::GeoShortCutUpdateRequest, "GeoShortCutUpdateRequest"},
    {CEventAnalysisMessage::CCInfoRequest, "CCInfoRequest"},
    {CEventAnalysisMessage::GetUserResellerListRequest, "GetUserResellerListRequest"},
    {CEventAnalysisMessage::GetVoucherDetailsRequest, "GetVoucherDetailsRequest"},
    {CEventAnalysisMessage::InsertChamberOfCommerceNrAndVatNrRequest, "InsertChamberOfCommerceNrAndVatNrRequest"},
    {CEventAnalysisMessage::InvoiceRequest, "InvoiceRequest"},
    {CEventAnalysisMessage::ResetPasswordRequest, "ResetPasswordRequest"},
    {CEventAnalysisMessage::ValidateChangeForgottenPasswordLink, "ValidateChangeForgottenPasswordLink"},
    {CEventAnalysisMessage::ChangeForgottenPassword, "ChangeForgottenPassword"},
    {CEventAnalysisMessage::GetUserCallInfoRequest, "GetUserCallInfoRequest"},
    {CEventAnalysisMessage::ForgotUserNameRequest, "ForgotUserNameRequest"},
    {CEventAnalysisMessage::StartPayment, "StartPayment"},
    {CEventAnalysisMessage::Sms, "Sms"},
    {CEventAnalysisMessage::ChangeEmailAddress, "ChangeEmailAddress"},
    {CEventAnalysisMessage::UserAction, "UserAction"},
    {CEventAnalysisMessage::AddContact, "AddContact"},
    {CEventAnalysisMessage::DelContact, "DelContact"},
    {CEventAnalysisMessage::ModifyContact, "ModifyContact"},
    {CEventAnalysisMessage::Email, "Email"},
    {CEventAnalysisMessage::ResellerDetailsUpdate, "ResellerDetailsUpdate"},
    {CEventAnalysisMessage::RedeemVoucher, "RedeemVoucher"},
    {CEventAnalysisMessage::WebCall, "WebCall"},
    {CEventAnalysisMessage::BulkSms, "BulkSms"},
    {CEventAnalysisMessage::ChangeProfile, "ChangeProfile"},
    {CEventAnalysisMessage::WebSms, "WebSms"},
    {CEventAnalysisMessage::ChangePaymentDetails, "ChangePaymentDetails"},
    {CEventAnalysisMessage::GetNotifications, "GetNotifications"},
    {CEventAnalysisMessage::ChangePassword, "ChangePassword"},
    {CEventAnalysisMessage::PaymentStatusChanged, "PaymentStatusChanged"},
    {CEventAnalysisMessage::VerifyStarted, "VerifyStarted"},
    {CEventAnalysisMessage::VerifyEnded, "VerifyEnded"},
    {CEventAnalysisMessage::EmailRevocation, "EmailRevocation"},
    {CEventAnalysisMessage::PayPerCall, "PayPerCall"},
    {CEventAnalysisMessage::RequestPassword, "RequestPassword"},
    {CEventAnalysisMessage::WebLogon, "WebLogon"},
    {CEventAnalysisMessage::MoneyToFriend, "MoneyToFriend"},
    {CEventAnalysisMessage::ResellerStatusChange, "ResellerStatusChange"},
    {CEventAnalysisMessage::GenerateVouchersRequest, "GenerateVouchersRequest"},
    {CEventAnalysisMessage::WebRegister, "WebRegister"},
    {CEventAnalysisMessage::SetAutoRechargeSetting, "SetAutoRechargeSetting"},
    {CEventAnalysisMessage::TopupNoCodeRequest, "TopupNoCodeRequest"},
    {CEventAnalysisMessage::LinkLogon, "LinkLogon"},
    {CEventAnalysisMessage::ResellerRegisterUser, "ResellerRegisterUser"},
    {CEventAnalysisMessage::GetIpAllowedList, "GetIpAllowedList"},
    {CEventAnalysisMessage::InsertIpAllowed, "InsertIpAllowed"},
    {CEventAnalysisMessage::UpdateIpAllowed, "UpdateIpAllowed"},
    {CEventAnalysisMessage::DeleteIpAllowed, "DeleteIpAllowed"},
    {CEventAnalysisMessage::PrepareLogon, "PrepareLogon"},
    {CEventAnalysisMessage::SetIpAllowedOptions, "SetIpAllowedOptions"},
    {CEventAnalysisMessage::ResetCreditCardVisible, "ResetCreditCardVisible"},
    {CEventAnalysisMessage::ResellerGetTransferOptions, "ResellerGetTransferOptions"},
    {CEventAnalysisMessage::ClientForgotPassword, "ClientForgotPassword"},
    {CEventAnalysisMessage::ClientSendInvitation, "ClientSendInvitation"},
    {CEventAnalysisMessage::ClientSetPhoneNumbers, "ClientSetPhoneNumbers"},
    {CEventAnalysisMessage::ClientSendFeedBack, "ClientSendFeedBack"},
    {CEventAnalysisMessage::ClientRequestAutoLoginCode, "ClientRequestAutoLoginCode"},
    {CEventAnalysisMessage::ClientChangePassword, "ClientChangePassword"},
    {CEventAnalysisMessage::ClientChangeEmailAddress, "ClientChangeEmailAddress"},
    {CEventAnalysisMessage::ClientChangePhoneNumbers, "ClientChangePhoneNumbers"},
    {CEventAnalysisMessage::ClientAddContact, "ClientAddContact"},
    {CEventAnalysisMessage::ClientDeleteContact, "ClientDeleteContact"},
    {CEventAnalysisMessage::ClientModifyContact, "ClientModifyContact"},
    {CEventAnalysisMessage::SetSipAllowed, "SetSipAllowed"},
};

}  // namespace

// The members are already constructed when this body runs, so the table is built over complete
// fields. It is done here so that a message is ready for use as soon as it exists, with no
// separate setup call for the caller to remember. This runs for each message constructed, which is
// one reason to reuse an object: CEventAnalysis keeps a single received message and decodes
// datagram after datagram into it.
CEventAnalysisMessage::CEventAnalysisMessage() { BuildIETable(); }

// Hands the table and the value to the shared lookup, so what comes back for a value without an
// entry is decided there and not here. The array is passed directly, with no count beside it and
// no closing entry in it; keep it an array, since a plain pointer would lose its size. The result
// is a string of its own, which the caller may keep or change without affecting the table.
std::string CEventAnalysisMessage::GetEventTypeText(EventType value) {
  return Messaging::EnumText(kEventTypeTexts, value);
}

}  // namespace Zorv::Ng::Messages
