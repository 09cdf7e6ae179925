# Where the cloud API and Google sign-in are: settings of the build. Empty
# means not configured: sign-in then says it is not available.
set(VELODIA_CLOUD_API_URL "" CACHE STRING "The cloud API's base address (an https origin)")
set(VELODIA_GOOGLE_CLIENT_ID "" CACHE STRING "The OAuth client id for Google sign-in")
set(VELODIA_GOOGLE_CLIENT_SECRET "" CACHE STRING "The OAuth client secret Google gives installed applications")
set(VELODIA_GOOGLE_AUTH_URL "https://accounts.google.com/o/oauth2/v2/auth" CACHE STRING "Google's authorisation page")
set(VELODIA_GOOGLE_TOKEN_URL "https://oauth2.googleapis.com/token" CACHE STRING "Google's token endpoint")
configure_file(${CMAKE_SOURCE_DIR}/app/cloud/cloud_build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/cloud/app/cloud/cloud_build_settings.h @ONLY)
target_include_directories(velodia_cloud PUBLIC ${CMAKE_BINARY_DIR}/generated/cloud)
