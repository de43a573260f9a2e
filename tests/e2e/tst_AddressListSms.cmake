# The address-list and SMS tests drive a real client against tolva-server.
add_dependencies(tst_AddressListSms tolva-server)
