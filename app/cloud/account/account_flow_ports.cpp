#include "app/cloud/account/account_flow_ports.h"
