/*
 * Declares a stateless wrapper that maps account operations to cloud requests, each returning a
 * task for the raw response.
 */
#pragma once

#include "app/cloud/cloud_api_client.h"

#include <QString>

namespace velodia {

// The account endpoints of the cloud API, thin over the client.
class AccountApi {
 public:
  explicit AccountApi(CloudApiClient& client) : client_(&client) {}

  CloudApiClient& client() const { return *client_; }

  Task<CloudApiResponse> googleSignIn(QString idToken, JsonObjectWriter device);
  Task<CloudApiResponse> refresh(QString refreshToken);
  Task<CloudApiResponse> logout(QString token);
  Task<CloudApiResponse> getDevices(QString token);
  Task<CloudApiResponse> revokeDevice(QString token, QString deviceId);
  Task<CloudApiResponse> deleteAccountRequest(QString token, QString confirmation);

 private:
  // Not owned. The constructor takes a reference, so this is not null, but the client must outlive
  // this object.
  CloudApiClient* client_;
};

}  // namespace velodia
