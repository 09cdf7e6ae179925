#pragma once

namespace velodia {

class ServiceLocator;

// The notices panel's and the cloud Trash page's view of the backup
// services (a new cloud Trash source at each lookup).
void registerNoticeScreenServices(ServiceLocator& locator);

}  // namespace velodia
