# Qt window shell; filled by the shell module.
