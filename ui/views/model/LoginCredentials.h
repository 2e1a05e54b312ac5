// CLoginCredentials: the account the client logs on with — its user name,
// its password (sealed), and whether the program logs on by itself at start.
//
// The engine reads the name and password through ILoginCredentials whenever
// it builds a logon or registration; the logon views write them. They live
// in the application profile, section "Accounts":
//
//   (default)   "1": the password is kept in the current form
//   Username    the last user name (at most 39 characters)
//   Password    binary: the sealed password; empty when none is kept
//   AutoLogon   1 for automatic logon
//
// and the remembered user names, which the logon views' name history writes,
// in "Usernames" ("Count", "Name00", "Name01", ...).
//
// A password is stored only together with automatic logon; without it the
// profile holds an empty "Password" and the password lives in memory (still
// sealed) until the program ends. It is sealed with the machine's key
// (engine/keys/PasswordCipher.h) and bound to the user name it belongs to, so a
// value moved to another name or changed on disk does not open: it reads as
// no password, and one that belongs to the stored name is then removed.
// Choosing another name shows no password rather than the one stored for
// the last name.
//
//   CLoginCredentials& credentials = CLoginCredentials::GetInstance();
//   std::string typed = "s3cret";
//   credentials.SetCredentials("anna", typed, true);   // typed is wiped
//   kernel.Logon();                                    // reads GetPassword()
//
// Threads: the GUI thread writes; the engine's threads read (with the
// framework lock held). A mutex of its own guards the members.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "engine/KernelServices.h"

namespace Zorv::Views {

class CLoginCredentials final : public Engine::ILoginCredentials {
 public:
  static constexpr size_t kMaxUserNameCharacters = 39;
  static constexpr const char* kAccountsSection = "Accounts";
  static constexpr const char* kUsernamesSection = "Usernames";
  static constexpr const char* kUsernamePrefix = "Name";

  // The program's object (constructed on first use).
  static CLoginCredentials& GetInstance();
  // Reads the profile: the last user name, its password and the flag.
  CLoginCredentials();
  CLoginCredentials(const CLoginCredentials&) = delete;
  CLoginCredentials& operator=(const CLoginCredentials&) = delete;

  std::string GetUsername() override;
  // Keeps the name (cleaned, cut to 39 characters) and loads the stored
  // password and flag again.
  void SetUsername(const std::string& userName);
  // Sets all three and saves them; `password` is wiped. When sealing fails
  // no password is held.
  void SetCredentials(const std::string& userName, std::string& password, bool autoLogon);
  // The password in plain text; empty when none is held or it does not open.
  std::string GetPassword() override;
  bool GetAutoLogon();
  // Appends the remembered user names that `names` does not hold yet.
  void GetRememberedUsernames(std::vector<std::string>& names);
  // "Forget me": when `userName` is the stored account, its password and
  // automatic logon go from memory and profile, and the stored name too.
  void Forget(const std::string& userName);

 private:
  void LoadLocked();
  void SaveLocked();
  std::string StoredUserNameLocked();
  void ClearStoredPasswordLocked();

  std::mutex mutex_;
  std::string userName_;
  std::string sealed_;  // empty: no password held
  bool autoLogon_ = true;
};

}  // namespace Zorv::Views
