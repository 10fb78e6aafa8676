#pragma once
// Where the outside services live. Production uses the defaults; tests and
// the browser transport point them at loopback fakes. Nothing reads these
// from the environment.
#include <string>

struct Endpoints {
  std::string google_auth = "https://accounts.google.com/o/oauth2/v2/auth";
  std::string google_token = "https://oauth2.googleapis.com/token";
  std::string gmail_api = "https://gmail.googleapis.com/gmail/v1/users/me";
  std::string calendar_api = "https://www.googleapis.com/calendar/v3";
  std::string anthropic_api = "https://api.anthropic.com";
  std::string openai_api = "https://api.openai.com/v1";
  std::string gemini_api = "https://generativelanguage.googleapis.com/v1beta/openai";
  std::string update_manifest;  // set by the update module
};
