# Installation and Debian packaging.
