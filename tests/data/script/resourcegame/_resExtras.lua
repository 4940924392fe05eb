-- A description that sets only its name: its folder is reached through
-- <Extras> once its bootable set is switched on.
RegisterResourceLocationConfiguration(CreateResourceLocationConfiguration("Extras"))
